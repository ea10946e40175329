// The window plugin on the production page, in steps the test acts between: queries, a drag region, the
// maximized state, minimize.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const invoke = (name, args) => settle(window.__SHELL__.core.invoke(name, Object.assign({ label: 'main' }, args)));

  // Waits until the test says the step may go on.
  async function step(name, data) {
    await fixture.report(name, data);
    for (;;) {
      const r = await fetch('/__step?name=' + encodeURIComponent(name)).then((x) => x.json(), () => ({}));
      if (r.go) return;
      await fixture.sleep(50);
    }
  }

  function region(id, attribute, top) {
    const el = document.createElement('div');
    el.id = id;
    el.setAttribute('data-shell-drag-region', attribute);
    el.style.cssText = `position:fixed;left:40px;top:${top}px;width:300px;height:60px;z-index:99999;background:#c33`;
    document.body.appendChild(el);
  }

  async function run() {
    const w = window.__SHELL__.window.getCurrentWindow();
    const q = {};
    for (const m of ['title', 'innerSize', 'outerSize', 'innerPosition', 'scaleFactor', 'isDecorated',
      'isVisible', 'isMinimized', 'isMaximized', 'isFullscreen', 'isResizable', 'isClosable', 'isAlwaysOnTop']) {
      q[m] = await settle(w[m]());
    }
    q.windows = await invoke('plugin:window|get_all_windows');
    q.primary = await invoke('plugin:window|primary_monitor');
    q.webview_size = await settle(window.__SHELL__.webview.getCurrentWebview().size());
    q.monitor_bad = await invoke('plugin:window|monitor_from_point', { x: 'left', y: 0 });
    q.other = await invoke('plugin:window|is_maximized', { label: 'other' });
    region('drag', '', 200);
    region('nodrag', 'false', 300);
    await step('queries', q);

    // The test has dragged both regions; what the page thinks of its position now:
    const moved = await invoke('plugin:window|inner_position');
    await invoke('plugin:window|maximize');
    await step('maximized', { moved, is_max: await invoke('plugin:window|is_maximized') });
    // The window manager has applied it (the test saw it); the answer now comes from the window itself.
    await fixture.sleep(1200);
    const still = await invoke('plugin:window|is_maximized');
    await invoke('plugin:window|unmaximize');
    await step('restored', { still, is_max: await invoke('plugin:window|is_maximized') });
    await fixture.sleep(1200);
    const after = await invoke('plugin:window|is_maximized');
    await fixture.report('minimizing', { after, minimize: await invoke('plugin:window|minimize') });
  }

  window.addEventListener('load', () => {
    if (location.origin !== 'https://wendro.test') return;
    run().catch((e) => fixture.report('failed', String(e)));
  });
})();

// The title bar as the page sees it: its place, the room it takes from the page, its markup, and every
// change of the maximize button's label.
(function () {
  'use strict';
  const bar = () => document.getElementById('wendro-titlebar');
  async function until(test, ms) {
    for (let waited = 0; !test() && waited < ms; waited += 20) await fixture.sleep(20);
    return test();
  }
  function maxButton() {
    const b = document.getElementById('wendro-tb-max');
    return b ? { label: b.getAttribute('aria-label'), rects: b.querySelectorAll('svg rect').length } : null;
  }
  window.addEventListener('load', async () => {
    if (!(await until(bar, 5000))) {
      await fixture.report('layout', { bar: false });
      return;
    }
    const shell = document.querySelector('.app-shell');
    const logo = document.querySelector('#wendro-titlebar-drag .wt-logo svg');
    await fixture.report('layout', {
      bar: true,
      parent: bar().parentElement.tagName,
      barTop: bar().getBoundingClientRect().top,
      barHeight: getComputedStyle(bar()).height,
      contentTop: shell.firstElementChild.getBoundingClientRect().top,
      shellHeight: shell.getBoundingClientRect().height,
      innerHeight: window.innerHeight,
      style: !!document.getElementById('wendro-titlebar-style'),
      title: document.querySelector('#wendro-titlebar-drag .wt-title').textContent,
      logo: logo ? logo.getBoundingClientRect().width + 'x' + logo.getBoundingClientRect().height : null,
      buttons: Array.from(document.querySelectorAll('#wendro-titlebar-buttons > button')).map((b) => ({
        id: b.id, type: b.type, cls: b.className, label: b.getAttribute('aria-label'),
      })),
      max: maxButton(),
    });
    // After the title bar's own handler: the test moves the pointer only once the page has the press.
    window.addEventListener('mousedown', (e) => fixture.report('pressed', { button: e.button }));
    new MutationObserver(() => fixture.report('max_button', maxButton()))
      .observe(bar(), { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-label'] });
  });
})();

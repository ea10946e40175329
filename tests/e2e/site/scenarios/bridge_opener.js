// The opener's link interception, driven by click events on links of every kind.
(function () {
  'use strict';
  const calls = [];
  const original = window.fetch;
  // The calls are recorded and answered here: this case is about which clicks become calls, and
  // nothing should reach the system's browser.
  window.fetch = function (input, init) {
    if (String(input).startsWith('ipc://')) {
      calls.push({ url: String(input), body: init && init.body });
      return Promise.resolve(new Response('null', { headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' } }));
    }
    return original.apply(this, arguments);
  };

  function click(c) {
    const a = document.createElement('a');
    if (c.href !== undefined) a.setAttribute('href', c.href);
    if (c.target) a.target = c.target;
    const inner = document.createElement('span');
    inner.textContent = 'link';
    a.appendChild(inner);
    if (c.pagePrevents) a.addEventListener('click', (e) => e.preventDefault());
    document.body.appendChild(a);
    const before = calls.length;
    let prevented = null;
    // After the shell's own listener: note what it did, then keep the page where it is.
    const after = (e) => {
      prevented = e.defaultPrevented;
      e.preventDefault();
    };
    window.addEventListener('click', after);
    inner.dispatchEvent(new MouseEvent('click', {
      bubbles: true, cancelable: true, composed: true, button: c.button || 0,
      altKey: !!c.alt, metaKey: !!c.meta, ctrlKey: !!c.ctrl, shiftKey: !!c.shift,
    }));
    window.removeEventListener('click', after);
    a.remove();
    return { name: c.name, prevented, calls: calls.slice(before) };
  }

  const cases = [
    { name: 'https_blank', href: 'https://x.test/a?b#c', target: '_blank' },
    { name: 'http_blank', href: 'http://x.test/', target: '_blank' },
    { name: 'mailto_blank', href: 'mailto:a@x.test', target: '_blank' },
    { name: 'tel_blank', href: 'tel:+123', target: '_blank' },
    { name: 'https_ctrl', href: 'https://x.test/ctrl', ctrl: true },
    { name: 'https_shift', href: 'https://x.test/shift', shift: true },
    { name: 'https_plain', href: 'https://x.test/plain' },
    { name: 'https_blank_alt', href: 'https://x.test/', target: '_blank', alt: true },
    { name: 'https_blank_meta', href: 'https://x.test/', target: '_blank', meta: true },
    { name: 'https_blank_middle', href: 'https://x.test/', target: '_blank', button: 1 },
    { name: 'ftp_blank', href: 'ftp://x.test/f', target: '_blank' },
    { name: 'page_prevented', href: 'https://x.test/', target: '_blank', pagePrevents: true },
    { name: 'no_href', target: '_blank' },
  ];

  window.addEventListener('load', async () => {
    const results = cases.map(click);
    await fixture.sleep(300);
    await fixture.report('opener', results);
  });
})();

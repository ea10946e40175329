// A page that fights the title bar: removes it, removes only its style, empties its body. Then a
// second document, in which the bar's script runs at document start and again after the load.
(function () {
  'use strict';
  const bar = () => document.getElementById('wendro-titlebar');
  const style = () => document.getElementById('wendro-titlebar-style');
  async function until(test, ms) {
    for (let waited = 0; !test() && waited < ms; waited += 20) await fixture.sleep(20);
    return test();
  }
  const state = () => ({ bar: !!bar(), style: !!style(), parent: bar() ? bar().parentElement.tagName : null });
  window.addEventListener('load', async () => {
    const second = new URLSearchParams(location.search).has('second');
    await until(bar, 5000);
    await fixture.sleep(300);  // the load's own second run of the script has come and gone
    if (second) {
      await fixture.report('second', state());
      return;
    }
    await fixture.report('start', state());
    bar().remove();
    await fixture.report('bar_removed', { gone: !bar() });
    await until(bar, 2000);
    await fixture.report('after_bar_removed', state());
    await fixture.sleep(200);
    style().remove();
    await until(style, 2000);
    await fixture.report('after_style_removed', state());
    await fixture.sleep(200);
    document.body.innerHTML = '';
    document.documentElement.replaceChild(document.createElement('body'), document.body);
    await fixture.sleep(300);
    await fixture.report('after_body_emptied', state());
    location.href = '/app?scenario=hooks_dom&second=1';
  });
})();

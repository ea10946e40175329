// getUserMedia through the microphone hook: on production with a device constraint, with audio true and
// with video only; then the same request from an origin that is not trusted.
(function () {
  'use strict';
  async function gum(constraints) {
    const pending = fixture.sleep(8000).then(() => ({ ok: false, name: 'pending' }));
    const asked = navigator.mediaDevices.getUserMedia(constraints).then((stream) => {
      const audio = stream.getAudioTracks();
      const result = {
        ok: true, audio: audio.length, video: stream.getVideoTracks().length,
        settings: audio.length ? audio[0].getSettings() : null,
      };
      stream.getTracks().forEach((t) => t.stop());
      return result;
    }, (e) => ({ ok: false, name: e.name, message: e.message }));
    return Promise.race([asked, pending]);
  }
  window.addEventListener('load', async () => {
    await fixture.sleep(300);  // the hook's run after the load has happened
    if (location.origin === 'https://wendro.test') {
      await fixture.report('device', await gum({ audio: { deviceId: 'x' } }));
      await fixture.report('audio_true', await gum({ audio: true }));
      await fixture.report('video_only', await gum({ video: true }));
      await fixture.report('long', await gum({ audio: { deviceId: 'x'.repeat(500) } }));
      location.href = 'https://alt-wendro.test/app';
    } else {
      await fixture.report('untrusted', await gum({ audio: true }));
    }
  });
})();

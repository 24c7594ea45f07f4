// Stand-in page for builds without the interface: a clock in a dark pill that tells the host
// where it is, so the notch takes clicks over it.
(function () {
  "use strict";
  const clock = document.getElementById("clock");
  function tick() {
    const now = new Date();
    clock.textContent = String(now.getHours()).padStart(2, "0") + ":" + String(now.getMinutes()).padStart(2, "0");
  }
  tick();
  setInterval(tick, 1000);

  const bridge = window.__QUORVEL__;
  if (bridge) {
    const notch = document.getElementById("notch");
    bridge.invoke("set_hit_rect", { width: notch.offsetWidth + 28, height: notch.offsetHeight + 14 }).catch(function () {});
  }
})();

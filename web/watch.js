// The watch page: fetches the course and record files, hands their bytes
// to the game's watch module and shows its screen in the canvas. The game's
// clock follows the browser's animation frames: a frame of the race lasts
// its Ticks of 10 ms, scaled by the chosen speed.
"use strict";

(function () {
  const root = document.getElementById("watch");
  if (!root) return;
  const canvas = document.getElementById("screen");
  const status = document.getElementById("status");
  const speedText = document.getElementById("speed");
  const lapList = document.getElementById("laps");
  const context = canvas.getContext("2d");
  const SPEEDS = [0.25, 0.5, 1, 2, 4, 8];
  const LOAD_ERRORS = {
    1: "The course file is not one the game loads.",
    2: "The course is not one the game's editor could have made.",
    3: "The record file holds no run for this machine.",
    4: "No such machine.",
  };

  function say(text, state) {
    status.textContent = text;
    if (state) status.dataset.state = state;
  }

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      const s = document.createElement("script");
      s.src = src;
      s.onload = resolve;
      s.onerror = function () { reject(new Error("cannot load " + src)); };
      document.head.appendChild(s);
    });
  }

  async function bytesOf(url) {
    const r = await fetch(url, { credentials: "same-origin" });
    if (!r.ok) throw new Error(url + ": HTTP " + r.status);
    return new Uint8Array(await r.arrayBuffer());
  }

  function copyIn(m, bytes) {
    const p = m._kvr_web_alloc(Math.max(bytes.length, 1));
    m.HEAPU8.set(bytes, p);
    return p;
  }

  async function start() {
    const [course, record] = await Promise.all([bytesOf(root.dataset.course), bytesOf(root.dataset.record)]);
    await loadScript(root.dataset.module);
    const m = await window.createKvrWatch({
      locateFile: function (file) { return root.dataset.module.replace(/[^/]*$/, "") + file; },
    });
    m._kvr_web_start();
    const c = copyIn(m, course);
    const r = copyIn(m, record);
    const result = m._kvr_web_load(c, course.length, r, record.length, Number(root.dataset.machine));
    m._kvr_web_free(c);
    m._kvr_web_free(r);
    if (result !== 0) {
      say(LOAD_ERRORS[result] || "The run cannot be watched.", "refused");
      return;
    }
    const watch = new Watch(m);
    watch.bind();
    const at = root.dataset.at === undefined ? null : Number(root.dataset.at);
    if (at !== null) {
      watch.paused = true;
      watch.seek(at);
    }
    watch.show();
    say(watch.describe(), "ready");
    if (!watch.paused) watch.run();
  }

  // The controls of the native watch, over the module's ride.
  function Watch(m) {
    this.m = m;
    this.canRide = typeof m._kvr_web_seek === "function";
    this.paused = !this.canRide;
    this.speed = 2;  // index into SPEEDS: 1x
    this.last = null;
    this.due = 0;  // milliseconds of game time owed to the ride
    this.laps = 0;
  }
  Watch.prototype.frame = function () { return this.canRide ? this.m._kvr_web_frame() : 0; };
  Watch.prototype.frameMs = function () { return this.canRide ? 10 * this.m._kvr_web_frame_ticks() : 60; };
  Watch.prototype.seek = function (f) {
    if (!this.canRide) return;
    this.m._kvr_web_seek(Math.max(0, f));
    this.laps = 0;
    lapList.textContent = "";
    this.showLaps();
  };
  Watch.prototype.step = function () {
    if (!this.canRide) return false;
    const more = this.m._kvr_web_step() !== 0;
    this.showLaps();
    return more;
  };
  Watch.prototype.showLaps = function () {
    if (!this.canRide) return;
    const done = this.m._kvr_web_laps_done();
    for (; this.laps < done && this.laps < 3; this.laps++) {
      const li = document.createElement("li");
      li.textContent = "Lap " + (this.laps + 1) + "  " + formatTicks(this.m._kvr_web_lap_ticks(this.laps));
      lapList.appendChild(li);
    }
  };
  // The engine note through Web Audio, only when the viewer turns it on:
  // a square wave at the beeper's frequency while the ride plays.
  Watch.prototype.sound = function () {
    const on = this.soundOn && !this.paused && this.canRide && !this.m._kvr_web_over();
    if (!on) {
      if (this.tone) this.tone.gain.gain.value = 0;
      return;
    }
    if (!this.tone) {
      const audio = new AudioContext();
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.type = "square";
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start();
      this.tone = { audio: audio, oscillator: oscillator, gain: gain };
    }
    const divisor = this.m._kvr_web_tone_divisor();
    this.tone.gain.gain.value = divisor > 0 ? 0.05 : 0;
    if (divisor > 0) this.tone.oscillator.frequency.value = 2457600 / divisor;
  };
  Watch.prototype.show = function () {
    this.sound();
    const p = this.m._kvr_web_picture();
    const image = new ImageData(new Uint8ClampedArray(this.m.HEAPU8.buffer, p, 640 * 400 * 4).slice(), 640, 400);
    context.putImageData(image, 0, 0);
    speedText.textContent = SPEEDS[this.speed] >= 1 ? SPEEDS[this.speed] + "x" : "1/" + 1 / SPEEDS[this.speed] + "x";
    const pause = root.querySelector('[data-act="pause"]');
    pause.setAttribute("aria-pressed", String(this.paused));
    pause.textContent = this.paused ? "Play" : "Pause";
  };
  Watch.prototype.describe = function () {
    return this.canRide ? "Frame " + this.frame() + (this.paused ? ", paused" : "") : "The course and the run are loaded.";
  };
  Watch.prototype.run = function () {
    const self = this;
    function tick(now) {
      if (self.paused) { self.last = null; self.sound(); return; }
      if (self.last !== null) self.due += (now - self.last) * SPEEDS[self.speed];
      self.last = now;
      let moved = false;
      while (self.due >= self.frameMs()) {
        self.due -= self.frameMs();
        moved = true;
        if (!self.step()) { self.paused = true; break; }
      }
      if (moved) self.show();
      say(self.describe());
      if (!self.paused) requestAnimationFrame(tick);
    }
    requestAnimationFrame(tick);
  };
  Watch.prototype.act = function (what) {
    // A jump is 5 s of the race clock, which each frame moves by the frame
    // budget (a frame lasts one Tick more), as in the native watch.
    const jump = Math.max(1, Math.floor(500 / Math.max(1, this.frameMs() / 10 - 1)));
    switch (what) {
      case "pause": this.paused = !this.paused; this.due = 0; break;
      case "step": this.paused = true; this.step(); break;
      case "stepback": this.paused = true; this.seek(this.frame() - 1); break;
      case "back5": this.seek(this.frame() - jump); break;
      case "fwd5": this.seek(this.frame() + jump); break;
      case "restart": this.seek(0); break;
      case "slower": this.speed = Math.max(0, this.speed - 1); break;
      case "faster": this.speed = Math.min(SPEEDS.length - 1, this.speed + 1); break;
      default: return;
    }
    this.show();
    say(this.describe());
    if (!this.paused && this.canRide) this.run();
  };
  Watch.prototype.bind = function () {
    const self = this;
    root.querySelectorAll("button[data-act]").forEach(function (b) {
      b.addEventListener("click", function () { self.act(b.dataset.act); });
    });
    canvas.addEventListener("pointerup", function () { self.act("pause"); });
    const keys = { " ": "pause", ".": "step", ",": "stepback", PageUp: "back5", PageDown: "fwd5", Home: "restart",
      "-": "slower", "+": "faster", "=": "faster" };
    document.addEventListener("keydown", function (e) {
      // Form fields keep their keys, and a focused button its own Space.
      if (e.target.closest && e.target.closest("select, input")) return;
      if (e.target.closest && e.target.closest("button") && (e.key === " " || e.key === "Enter")) return;
      const act = keys[e.key];
      if (!act) return;
      e.preventDefault();
      self.act(act);
    });
    const sound = document.getElementById("sound");
    sound.checked = false;
    sound.addEventListener("change", function () {
      self.soundOn = sound.checked;
      if (self.tone) self.tone.audio.resume();
      self.sound();
    });
    const cockpit = document.getElementById("cockpit");
    if (typeof this.m._kvr_web_cockpit === "function") {
      // Only the slots whose bikes ride a run have a cockpit to show.
      for (const option of cockpit.options) option.disabled = !this.m._kvr_web_rides(Number(option.value));
      cockpit.addEventListener("change", function () {
        self.m._kvr_web_cockpit(Number(cockpit.value));
        self.show();
      });
    } else {
      cockpit.disabled = true;
    }
  };

  function formatTicks(t) {
    const min = Math.floor(t / 6000);
    const sec = Math.floor(t / 100) % 60;
    const hun = t % 100;
    return min + "\"" + String(sec).padStart(2, "0") + "\"" + String(hun).padStart(2, "0");
  }

  start().catch(function (e) { say("The watch could not start: " + e.message, "failed"); });
})();

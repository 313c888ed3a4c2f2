"use strict";
// The page's host: the engine (page_engine.cpp, as WebAssembly) steps and
// paints the 200 x 100 fire into the canvas, which the browser scales to
// the window; the controls are made from the engine's settings table, and
// the look is kept in the address so that a link reproduces it.
(function () {
  const root = document.documentElement;
  const params = new URLSearchParams(location.search);

  // Whether a module with a SIMD instruction validates: the SIMD build
  // where the browser has it, the plain one elsewhere.
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3,
    2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

  // How long the pointer rests before the controls hide, and how long they
  // take to fade in or out (page.css's transition).
  const CONTROLS_REST_MS = 3000;
  const CONTROLS_FADE_MS = 400;
  // The steps a page that starts paused takes first, so that its one frame
  // shows a fire that has risen.
  const STILL_STEPS = 150;
  // The display frames whose spacing gives the refresh period.
  const REFRESH_SAMPLES = 15;
  const MAX_CHECKSUMS = 100000;
  // The address is rewritten at most this often: Chromium refuses more
  // than 200 rewrites in 10 s, and a drag makes hundreds.
  const ADDRESS_INTERVAL_MS = 300;
  // The frame-rate cap's range; 0 is no cap (the display's rate).
  const MOST_FPS = 240;
  // As fast as possible runs the engine this share of each display frame,
  // this many steps at a time, leaving the browser the rest.
  const FAST_SHARE = 0.25;
  const FAST_BATCH = 4;
  // A page presenting from its timer checks the display's grid this often.
  const GRID_CHECK_MS = 500;
  const MESSAGE = "This browser could not start Cindrel's engine (WebAssembly).";

  // A key given more than once counts with its last value, as the
  // command line's options do.
  function given(name) {
    const all = params.getAll(name);
    return all.length ? all[all.length - 1] : null;
  }

  // A count: decimal digits only, within low..high; null otherwise.
  function count(text, low, high) {
    if (typeof text === "number") text = String(text);
    if (typeof text !== "string" || !/^[0-9]{1,10}$/.test(text)) return null;
    const n = Number(text);
    return n >= low && n <= high ? n : null;
  }

  function setStatus(text) {
    document.getElementById("status").textContent = text;
  }

  // The wallpaper apps call these once the page has loaded, perhaps before
  // the engine has started: what they set waits until it has.
  let host = null;
  const early = [];
  const later = (call) => (host ? call(host) : early.push(call));
  // Lively Wallpaper: one property at a time (LivelyProperties.json).
  window.livelyPropertyListener = (name, value) => later((h) => h.appSetting(name, value));
  // Wallpaper Engine: the properties that changed (project.json), and its
  // own frame-rate limit.
  window.wallpaperPropertyListener = {
    applyUserProperties: (properties) => later((h) => {
      for (const name of Object.keys(properties)) {
        if (properties[name] && "value" in properties[name])
          h.appSetting(name, properties[name].value);
      }
    }),
    applyGeneralProperties: (properties) => later((h) => {
      if (properties && "fps" in properties) h.setCap(properties.fps);
    }),
  };

  function fail() {
    root.dataset.state = "failed";
    setStatus(MESSAGE);
  }

  // The engine's WebAssembly is in the page (CINDREL_WASM, base64): the
  // module's script takes it as it is and fetches nothing. A browser
  // without WebAssembly is told so, the glue never called.
  try {
    if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function")
      throw new Error("no WebAssembly");
    const simd = WebAssembly.validate(SIMD_PROBE);
    const load = simd ? CindrelEngineSIMD : CindrelEnginePLAIN;
    const wasmBinary = Uint8Array.from(atob(CINDREL_WASM[simd ? "simd" : "plain"]),
      (c) => c.charCodeAt(0));
    load({ wasmBinary: wasmBinary }).then((M) => start(M, simd), fail);
  } catch (error) {
    fail();
  }

  function start(M, simd) {
    const text = (address) => (address ? M.UTF8ToString(address) : null);
    // A value as the engine's parsers read it, or -1. Only a value short
    // enough for the module's buffer crosses into it; a longer one is
    // longer than any the table or the seed takes.
    const valueBuffer = M._PageValueBuffer();
    const valueBytes = M._PageValueBytes();
    const encoder = new TextEncoder();
    function cross(given) {
      if (given.length > valueBytes) return -1;
      const bytes = encoder.encode(given);
      if (bytes.length > valueBytes) return -1;
      M.HEAPU8.set(bytes, valueBuffer);
      return bytes.length;
    }
    const parse = (row, given) => {
      const length = cross(given);
      return length < 0 ? -1 : M._PageParseValue(row.index, length);
    };
    const seedText = given("seed");
    const seedLength = seedText === null ? -1 : cross(seedText);
    const seed = seedLength < 0 ? -1 : M._PageParseSeed(seedLength);
    const fire = M._PageStart(seed < 0 ? 0 : 1, seed < 0 ? 0 : seed);

    root.dataset.engine = simd ? "simd" : "plain";
    // controls=0: the fire alone, for a frame in another page or a
    // wallpaper app; no panel, no key taken, the address left as it is.
    let embedded = given("controls") === "0";
    const transparent = given("background") === "transparent";
    root.classList.toggle("transparent", transparent);
    if (transparent) M._PageSetTransparent(fire, 1);

    // The settings' table as the engine holds it.
    const table = [];
    for (let i = 0; i < M._PageSettingCount(); i++) {
      const row = {
        index: i,
        option: text(M._PageSettingText(i, 0)),
        label: text(M._PageSettingText(i, 1)),
        help: text(M._PageSettingText(i, 2)),
        kind: text(M._PageSettingText(i, 3)),
        lowest: M._PageSettingNumber(i, 0),
        highest: M._PageSettingNumber(i, 1),
        fallback: M._PageSettingNumber(i, 2),
        names: [],
        keys: [],
      };
      if (row.kind === "choice") {
        for (let k = row.lowest; k <= row.highest; k++) {
          row.names.push(text(M._PageChoiceText(i, k, 0)));
          row.keys.push(text(M._PageChoiceText(i, k, 1)));
        }
      }
      table.push(row);
    }
    const byOption = Object.fromEntries(table.map((row) => [row.option, row]));
    const value = (option) => M._PageSetting(fire, byOption[option].index);


    // A value the address gives that the parser refuses, or an option it
    // does not know, leaves the default.
    for (const row of table) {
      const v = given(row.option);
      if (v === null) continue;
      const parsed = parse(row, v);
      if (parsed >= 0) M._PageSetSetting(fire, row.index, parsed);
    }

    const canvas = document.getElementById("fire");
    // Desynchronized, the canvas hands each picture to the browser's
    // display compositor itself, without a frame of the page's compositor
    // for it: a picture drawn from a timer costs the page no frame at all.
    const context = canvas.getContext("2d", { alpha: transparent, desynchronized: true });
    const picture = new ImageData(
      new Uint8ClampedArray(M.HEAPU8.buffer, M._PagePicture(fire), 200 * 100 * 4), 200, 100);
    const draw = () => context.putImageData(picture, 0, 0);
    const rate = document.getElementById("rate");
    const panel = document.getElementById("controls");

    function layout() {
      let left = 0, top = 0, width = innerWidth, height = innerHeight;
      if (value("square-cells")) {
        const box = M._PageSquareCellBox(fire, innerWidth, innerHeight) >> 2;
        [left, top, width, height] = M.HEAP32.subarray(box, box + 4);
      }
      canvas.style.left = left + "px";
      canvas.style.top = top + "px";
      canvas.style.width = width + "px";
      canvas.style.height = height + "px";
      canvas.classList.toggle("smooth", value("smooth") === 1);
      rate.style.left = left + 8 + "px";
      rate.style.top = top + 8 + "px";
      rate.hidden = value("fps") === 0;
      // Where the square cells leave room above the fire, the panel goes
      // there instead of over it.
      panel.classList.remove("above");
      if (!panel.hidden && top >= panel.offsetHeight + 24) panel.classList.add("above");
    }

    // The address holds the settings that differ from their defaults, and
    // whatever else it held, its fragment too.
    let addressTimer = 0, addressWritten = -Infinity;
    function writeAddress() {
      clearTimeout(addressTimer);
      addressTimer = 0;
      addressWritten = performance.now();
      const kept = new URLSearchParams(location.search);
      for (const row of table) {
        const v = value(row.option);
        if (v === row.fallback) kept.delete(row.option);
        else kept.set(row.option, text(M._PageFormatSetting(fire, row.index, v)));
      }
      const query = kept.toString();
      const address = (query ? "?" + query : location.pathname) + location.hash;
      if (address !== location.search + location.hash)
        history.replaceState(history.state, "", address);
    }
    // The last change always reaches the address, at most one rewrite an
    // interval.
    function writeAddressSoon() {
      if (embedded || addressTimer) return;
      const wait = Math.max(0, addressWritten + ADDRESS_INTERVAL_MS - performance.now());
      addressTimer = setTimeout(writeAddress, wait);
    }
    addEventListener("pagehide", () => { if (addressTimer) writeAddress(); });

    // ---- Controls, one per row of the table --------------------------
    // The buttons share the settings' rows, so that the last setting is
    // never left alone on one.
    const settings = document.getElementById("settings");
    const buttons = settings.querySelector(".buttons");
    const controls = [];
    for (const row of table) {
      const id = "setting-" + row.option;
      const box = document.createElement("div");
      box.className = "setting";
      const label = document.createElement("label");
      label.htmlFor = id;
      label.textContent = row.label;
      let input, show = () => {};
      if (row.kind === "choice") {
        input = document.createElement("select");
        row.names.forEach((name, k) => input.add(new Option(name, row.keys[k])));
        show = () => { input.selectedIndex = value(row.option); };
        input.addEventListener("change", () => change(row, input.selectedIndex));
      } else if (row.kind === "number") {
        input = document.createElement("input");
        input.type = "range";
        input.min = row.lowest;
        input.max = row.highest;
        input.step = 1;
        const out = document.createElement("output");
        out.htmlFor = id;
        show = () => {
          input.value = value(row.option);
          out.value = input.value;
          // As fast as possible leaves the speed unused.
          if (row.option === "speed") input.disabled = value("fast") === 1;
        };
        input.addEventListener("input", () => change(row, Number(input.value)));
        box.append(label, input, out);
      } else {
        input = document.createElement("input");
        input.type = "checkbox";
        show = () => { input.checked = value(row.option) === 1; };
        input.addEventListener("change", () => change(row, input.checked ? 1 : 0));
      }
      input.id = id;
      input.name = row.option;
      input.title = row.help;
      if (row.kind === "switch") box.append(input, label);
      else if (row.kind === "choice") box.append(label, input);
      settings.insertBefore(box, buttons);
      controls.push(show);
    }
    const showSettings = () => controls.forEach((show) => show());

    function change(row, v) {
      if (!M._PageSetSetting(fire, row.index, v)) return;
      showSettings();
      layout();
      draw();
      writeAddressSoon();
    }

    // A wallpaper app's property: the address key without its dashes, a
    // number, a switch's true or false, a choice's key or its index.
    function appSetting(name, v) {
      if (name === "maxfps") return setCap(v);
      const row = table.find((r) => r.option.replace(/-/g, "") === name);
      if (!row) return;
      if (typeof v === "boolean") v = v ? 1 : 0;
      const parsed = typeof v === "number" ? (Number.isInteger(v) ? v : -1)
        : typeof v === "string" ? parse(row, v) : -1;
      if (parsed >= 0) change(row, parsed);
    }

    // ---- Running, pausing and the hidden tab --------------------------
    let paused = false, running = false, frameRequest = 0, rateTimer = 0;
    // What the page has done, on its root element for a test to read.
    let steps = 0, presents = 0;
    const counted = (taken) => {
      steps += taken;
      root.dataset.steps = steps;
      root.dataset.presents = presents;
    };
    // A picture of the steps just taken.
    const present = (taken) => {
      draw();
      presents++;
      counted(taken);
    };
    let lastFrame = null, periods = [], refresh = 1000 / 60;
    // The frame-rate cap: at most cap presents a second, the fire's steps
    // a second kept (the pacer runs a longer present's steps).
    let cap = 0, nextCapped = 0;
    const playButton = document.getElementById("play");

    const pacedPeriod = () => Math.max(refresh, cap ? 1000 / cap : 0);
    function setCap(v) {
      const n = count(v, 0, MOST_FPS);
      if (n === null) return;
      cap = n;
      root.dataset.cap = n;
      M._PageSetRefresh(fire, pacedPeriod() * 1000);
    }

    // The refresh as the median spacing of the last display frames; a gap
    // far longer than any refresh (the page was held up) is not one.
    function measureRefresh(timestamp) {
      if (lastFrame !== null && timestamp - lastFrame < 200) {
        periods.push(timestamp - lastFrame);
        if (periods.length > REFRESH_SAMPLES) periods.shift();
        const sorted = periods.slice().sort((a, b) => a - b);
        const median = sorted[sorted.length >> 1];
        if (Math.abs(median - refresh) > refresh / 100) {
          refresh = median;
          M._PageSetRefresh(fire, pacedPeriod() * 1000);
        }
      }
      lastFrame = timestamp;
    }

    // The display's frames as a grid: one frame's timestamp, and the period
    // reckoned over every frame seen since the grid was found, which the
    // browser's rounding of each timestamp to a tenth of a millisecond
    // leaves far more exact than one frame's spacing. A timestamp off the
    // grid, or a refresh measured anew, starts it again.
    let gridStart = null, gridLast = 0, gridPeriod = 0, gridFits = 0;
    function learnGrid(timestamp) {
      if (gridStart !== null && timestamp === gridLast) return;
      const n = gridStart === null ? 0 : Math.round((timestamp - gridStart) / gridPeriod);
      if (n > 0 && Math.abs(timestamp - gridStart - n * gridPeriod) < gridPeriod / 4 &&
          Math.abs(gridPeriod - refresh) < refresh / 50) {
        gridPeriod = (timestamp - gridStart) / n;
        gridFits++;
      } else {
        gridStart = timestamp;
        gridPeriod = refresh;
        gridFits = 0;
      }
      gridLast = timestamp;
    }

    // The engine asks its pacer a quarter of its period ahead of the
    // timestamp, so that a frame early by a hair still presents; under a
    // cap that period is the cap's, and a quarter of the display's is
    // what is meant.
    const pacerTime = (timestamp) => timestamp - (pacedPeriod() - refresh) / 4;

    // Under a cap of two display frames or more, the page sleeps between
    // its presents instead of waking at every display frame for nothing,
    // and once it knows the display's grid it presents from its timer,
    // half a display frame before the frame it presents for, and asks for
    // no frame: the picture reaches the display by itself (the canvas is
    // desynchronized). Twice a second a frame callback asked for beside a
    // picture checks the grid with its timestamp. A callback asked for
    // from the timer instead costs two frames a present: a page that asked
    // for none at the last display frame gets that one at once, before the
    // present falls due, and then the next. Until the grid is known
    // (after a start, a pause, a change of display), and as fast as
    // possible, the page does that, which also measures the refresh.
    // Should a present not be due when the timer fires, a frame callback
    // takes it: none is ever skipped.
    let wakeTimer = 0;
    function nextFrame(presentedAt, fast) {
      const period = cap ? 1000 / cap : 0;
      if (presentedAt === null || period < 1.9 * refresh) {
        frameRequest = requestAnimationFrame(frame);
        return;
      }
      // The gap is the sleep's, not a display frame's.
      lastFrame = null;
      const due = fast ? nextCapped - refresh / 4
        : M._PagePresentDue(fire) + (pacedPeriod() - refresh) / 4;
      // The first display frame the present is due at; a hair (a few of
      // the engine's microsecond ticks) is the arithmetic's rounding.
      const next = presentedAt +
        Math.max(1, Math.ceil((due - presentedAt - 0.005) / gridPeriod)) * gridPeriod;
      const fromTimer = !fast && gridFits >= 2;
      wakeTimer = setTimeout(() => {
        wakeTimer = 0;
        if (!fromTimer || !presentFromTimer())
          frameRequest = requestAnimationFrame(frame);
      }, Math.max(0, next - gridPeriod / 2 - performance.now()));
    }

    // A present for the display frame half a frame on (or a later one,
    // should the timer be late); false when none is due, or when as fast
    // as possible was chosen while the page slept, which frame callbacks
    // run.
    function presentFromTimer() {
      if (value("fast") === 1) return false;
      const timestamp = gridLast +
        Math.round((performance.now() + gridPeriod / 2 - gridLast) / gridPeriod) * gridPeriod;
      const taken = M._PageFrame(fire, pacerTime(timestamp));
      if (taken === 0) return false;
      present(taken);
      if (timestamp - gridLast > GRID_CHECK_MS) frameRequest = requestAnimationFrame(learnGrid);
      nextFrame(timestamp, false);
      return true;
    }

    function frame(timestamp) {
      measureRefresh(timestamp);
      learnGrid(timestamp);
      const fast = value("fast") === 1;
      if (fast && cap) {
        if (timestamp + refresh / 4 < nextCapped) return nextFrame(null, fast);
        nextCapped = Math.max(nextCapped + 1000 / cap, timestamp);
      }
      let taken = M._PageFrame(fire, pacerTime(timestamp));
      if (taken > 0 && fast) {
        const end = performance.now() + refresh * FAST_SHARE;
        while (performance.now() < end) {
          M._PageSteps(fire, FAST_BATCH);
          taken += FAST_BATCH;
        }
      }
      if (taken > 0) present(taken);
      nextFrame(taken > 0 ? timestamp : null, fast);
    }

    function showRate() {
      rate.textContent = text(M._PageRateText(fire, performance.now()));
    }

    function state() {
      root.dataset.state = paused ? "paused" : document.hidden ? "hidden" : "running";
      playButton.textContent = paused ? "Play" : "Pause";
    }

    function run() {
      state();
      if (running || paused || document.hidden) return;
      running = true;
      lastFrame = null;
      gridStart = null;
      nextCapped = 0;
      M._PageResume(fire);
      M._PageRestartRate(fire, performance.now());
      frameRequest = requestAnimationFrame(frame);
      rateTimer = setInterval(showRate, M._PageRateInterval());
    }

    // Nothing runs while stopped: no frame is asked for, no timer set.
    function stop() {
      if (running) {
        running = false;
        cancelAnimationFrame(frameRequest);
        clearTimeout(wakeTimer);
        clearInterval(rateTimer);
        M._PageRestartRate(fire, performance.now());
        showRate();
      }
      state();
    }

    function togglePause() {
      paused = !paused;
      if (paused) stop(); else run();
    }
    playButton.addEventListener("click", togglePause);
    document.addEventListener("visibilitychange", () => (document.hidden ? stop() : run()));

    // ---- Full screen ---------------------------------------------------
    const fullButton = document.getElementById("fullscreen");
    function toggleFullScreen() {
      const done = document.fullscreenElement ? document.exitFullscreen()
        : root.requestFullscreen({ navigationUI: "hide" });
      done.catch(() => {});
    }
    if (document.fullscreenEnabled) {
      fullButton.addEventListener("click", toggleFullScreen);
      document.addEventListener("fullscreenchange", () => {
        const full = document.fullscreenElement !== null;
        fullButton.textContent = full ? "Exit full screen" : "Full screen";
        root.dataset.fullscreen = full ? "yes" : "no";
      });
      root.dataset.fullscreen = "no";
    } else {
      fullButton.hidden = true;
    }

    // ---- The share link: the address, which holds the settings ---------
    const shareButton = document.getElementById("share");
    const shareLink = document.getElementById("link");
    let shareTimer = 0;
    shareButton.addEventListener("click", () => {
      writeAddress();
      const link = location.href;
      const said = (words) => {
        shareButton.textContent = words;
        clearTimeout(shareTimer);
        shareTimer = setTimeout(() => { shareButton.textContent = "Copy link"; }, 2000);
      };
      const copied = navigator.clipboard ? navigator.clipboard.writeText(link)
        : Promise.reject(new Error("no clipboard"));
      copied.then(() => {
        shareLink.hidden = true;
        root.dataset.shared = link;
        said("Link copied");
      }, () => {
        // No clipboard here (a browser's setting, an insecure origin):
        // the link is shown, selected, for the user to copy.
        shareLink.value = link;
        shareLink.hidden = false;
        shareLink.select();
        said("Copy the link below");
      });
    });

    document.addEventListener("keydown", (event) => {
      if (embedded || event.ctrlKey || event.altKey || event.metaKey) return;
      const target = event.target;
      // A control takes its own keys: a list box letters, Space a button
      // or a check box.
      const onControl = target instanceof HTMLInputElement || target instanceof HTMLSelectElement ||
        target instanceof HTMLButtonElement;
      if (event.key === " " && !onControl) {
        event.preventDefault();
        togglePause();
      } else if (event.key.toLowerCase() === "f" && !(target instanceof HTMLSelectElement) &&
                 document.fullscreenEnabled) {
        event.preventDefault();
        toggleFullScreen();
      }
    });

    // ---- The controls hide while the pointer rests ---------------------
    // Hidden, they take no tap or click: the tap that brings them back
    // lands on the fire, and they take taps again once they have faded in
    // and no finger is still down.
    let restTimer = 0, settleTimer = 0, overPanel = false, pointersDown = 0;
    function settle() {
      clearTimeout(settleTimer);
      settleTimer = setTimeout(() => {
        if (pointersDown === 0) panel.classList.remove("waking");
      }, CONTROLS_FADE_MS);
    }
    function wake() {
      if (embedded) return;
      if (panel.classList.contains("away")) {
        panel.classList.remove("away");
        panel.classList.add("waking");
        document.body.classList.remove("away");
      }
      if (panel.classList.contains("waking")) settle();
      clearTimeout(restTimer);
      restTimer = setTimeout(() => {
        if (overPanel) return;
        panel.classList.add("away");
        panel.classList.remove("waking");
        document.body.classList.add("away");
      }, CONTROLS_REST_MS);
    }

    // The fire alone: no panel, no key taken, the address left as it is;
    // nothing of the page's reaches a page around it.
    function embed() {
      embedded = true;
      panel.hidden = true;
      clearTimeout(restTimer);
      clearTimeout(addressTimer);
      addressTimer = 0;
      document.body.classList.remove("away");
      root.classList.add("embedded");
      layout();
    }

    addEventListener("resize", layout);
    for (const kind of ["pointermove", "pointerdown", "pointerup", "keydown", "focusin"])
      document.addEventListener(kind, wake);
    document.addEventListener("pointerdown", () => { pointersDown++; }, true);
    for (const kind of ["pointerup", "pointercancel"])
      document.addEventListener(kind, () => { pointersDown = Math.max(0, pointersDown - 1); },
        true);
    panel.addEventListener("pointerenter", () => { overPanel = true; });
    panel.addEventListener("pointerleave", () => { overPanel = false; wake(); });
    panel.addEventListener("submit", (event) => event.preventDefault());
    panel.hidden = embedded;
    if (embedded) embed();
    showSettings();
    layout();
    if (!embedded) writeAddress();
    setCap(0);
    if (given("max-fps") !== null) setCap(given("max-fps"));

    // The test hook: the first frames' checksums, as firerender --checksum
    // prints them; the fire goes on from there.
    const checksums = count(given("checksums"), 1, MAX_CHECKSUMS);
    if (checksums !== null) {
      const lines = [];
      for (let n = 1; n <= checksums; n++) {
        M._PageSteps(fire, 1);
        lines.push(n + " " + text(M._PageChecksum(fire)));
      }
      counted(checksums);
      const out = document.getElementById("checksums");
      out.textContent = lines.join("\n") + "\n";
      out.dataset.done = "yes";
    }

    if (matchMedia("(prefers-reduced-motion: reduce)").matches) {
      paused = true;
      for (let n = 0; n < STILL_STEPS; n++) M._PageSteps(fire, 1);
      counted(STILL_STEPS);
    }
    counted(0);
    draw();
    wake();
    // A wallpaper app has its own panel for the settings: the page shows
    // the fire alone there.
    host = {
      appSetting: (name, v) => { if (!embedded) embed(); appSetting(name, v); },
      setCap: (v) => { if (!embedded) embed(); setCap(v); },
    };
    early.splice(0).forEach((call) => call(host));
    run();
  }
})();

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

  // How long the pointer rests before the controls hide.
  const CONTROLS_REST_MS = 3000;
  // The steps a page that starts paused takes first, so that its one frame
  // shows a fire that has risen.
  const STILL_STEPS = 150;
  // The display frames whose spacing gives the refresh period.
  const REFRESH_SAMPLES = 15;
  const MAX_CHECKSUMS = 100000;

  // A count in the address: decimal digits only, within low..high.
  function addressCount(name, low, high) {
    const text = params.get(name);
    if (text === null || !/^[0-9]{1,10}$/.test(text)) return null;
    const n = Number(text);
    return n >= low && n <= high ? n : null;
  }

  function setStatus(text) {
    document.getElementById("status").textContent = text;
  }

  // The engine's WebAssembly is in the page (CINDREL_WASM, base64): the
  // module's script takes it as it is and fetches nothing.
  const simd = typeof WebAssembly === "object" && WebAssembly.validate(SIMD_PROBE);
  const load = simd ? CindrelEngineSIMD : CindrelEnginePLAIN;
  const wasmBinary = Uint8Array.from(atob(CINDREL_WASM[simd ? "simd" : "plain"]),
    (c) => c.charCodeAt(0));
  load({ wasmBinary: wasmBinary }).then(start, function () {
    root.dataset.state = "failed";
    setStatus("This browser could not start Cindrel's engine (WebAssembly).");
  });

  function start(M) {
    const text = (address) => (address ? M.UTF8ToString(address) : null);
    const seed = addressCount("seed", 0, 4294967295);
    const fire = M._PageStart(seed === null ? 0 : 1, seed === null ? 0 : seed);
    root.dataset.engine = simd ? "simd" : "plain";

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

    // A value the address gives that the table's parser refuses, or an
    // option it does not know, leaves the default.
    for (const row of table) {
      const given = params.get(row.option);
      if (given === null) continue;
      const parsed = M.ccall("PageParseSetting", "number", ["number", "string"], [row.index, given]);
      if (parsed >= 0) M._PageSetSetting(fire, row.index, parsed);
    }

    const canvas = document.getElementById("fire");
    const context = canvas.getContext("2d", { alpha: false });
    const picture = new ImageData(
      new Uint8ClampedArray(M.HEAPU8.buffer, M._PagePicture(fire), 200 * 100 * 4), 200, 100);
    const draw = () => context.putImageData(picture, 0, 0);
    const rate = document.getElementById("rate");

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
    }

    // The address holds the settings that differ from their defaults, and
    // whatever else it held.
    function writeAddress() {
      const kept = new URLSearchParams(location.search);
      for (const row of table) {
        const v = value(row.option);
        if (v === row.fallback) kept.delete(row.option);
        else kept.set(row.option, text(M._PageFormatSetting(fire, row.index, v)));
      }
      const query = kept.toString();
      history.replaceState(null, "", query ? "?" + query : location.pathname);
    }

    // ---- Controls, one per row of the table --------------------------
    const settings = document.getElementById("settings");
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
      settings.append(box);
      controls.push(show);
    }
    const showSettings = () => controls.forEach((show) => show());

    function change(row, v) {
      M._PageSetSetting(fire, row.index, v);
      showSettings();
      layout();
      draw();
      writeAddress();
    }

    // ---- Running, pausing and the hidden tab --------------------------
    let paused = false, running = false, frameRequest = 0, rateTimer = 0;
    // What the page has done, on its root element for a test to read.
    let steps = 0, presents = 0;
    const count = (taken) => {
      steps += taken;
      root.dataset.steps = steps;
      root.dataset.presents = presents;
    };
    let lastFrame = null, periods = [], refresh = 0;
    const playButton = document.getElementById("play");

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
          M._PageSetRefresh(fire, refresh * 1000);
        }
      }
      lastFrame = timestamp;
    }

    function frame(timestamp) {
      frameRequest = requestAnimationFrame(frame);
      measureRefresh(timestamp);
      const taken = M._PageFrame(fire, timestamp);
      if (taken > 0) {
        draw();
        presents++;
        count(taken);
      }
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
        clearInterval(rateTimer);
        M._PageRestartRate(fire, performance.now());
        showRate();
      }
      state();
    }

    playButton.addEventListener("click", () => {
      paused = !paused;
      if (paused) stop(); else run();
    });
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
    document.addEventListener("keydown", (event) => {
      // A list box takes letters to pick its options.
      if (event.key.toLowerCase() !== "f" || event.ctrlKey || event.altKey || event.metaKey ||
          event.target instanceof HTMLSelectElement || !document.fullscreenEnabled) return;
      event.preventDefault();
      toggleFullScreen();
    });

    // ---- The controls hide while the pointer rests ---------------------
    const panel = document.getElementById("controls");
    let restTimer = 0, overPanel = false;
    function wake() {
      panel.classList.remove("away");
      document.body.classList.remove("away");
      clearTimeout(restTimer);
      restTimer = setTimeout(() => {
        if (overPanel) return;
        panel.classList.add("away");
        document.body.classList.add("away");
      }, CONTROLS_REST_MS);
    }
    for (const kind of ["pointermove", "pointerdown", "keydown", "focusin"])
      document.addEventListener(kind, wake);
    panel.addEventListener("pointerenter", () => { overPanel = true; });
    panel.addEventListener("pointerleave", () => { overPanel = false; wake(); });
    panel.addEventListener("submit", (event) => event.preventDefault());

    addEventListener("resize", layout);
    showSettings();
    layout();
    writeAddress();

    // The test hook: the first frames' checksums, as firerender --checksum
    // prints them; the fire goes on from there.
    const checksums = addressCount("checksums", 1, MAX_CHECKSUMS);
    if (checksums !== null) {
      const lines = [];
      for (let n = 1; n <= checksums; n++) {
        M._PageStep(fire);
        lines.push(n + " " + text(M._PageChecksum(fire)));
      }
      count(checksums);
      const out = document.getElementById("checksums");
      out.textContent = lines.join("\n") + "\n";
      out.dataset.done = "yes";
    }

    if (matchMedia("(prefers-reduced-motion: reduce)").matches) {
      paused = true;
      for (let n = 0; n < STILL_STEPS; n++) M._PageStep(fire);
      count(STILL_STEPS);
    }
    count(0);
    draw();
    wake();
    run();
  }
})();

"""Headless Chromium for the page's tests and benchmark, driven through the
DevTools protocol over a pipe (--remote-debugging-pipe: JSON messages,
each ended by a NUL byte, read on its fd 3 and written on its fd 4), with
the network off: every request but a loopback one goes to a proxy that is
not there.

    with chromium.Browser(flags=[...]) as browser:  # one start for many pages
        page = browser.open(url, width=800, height=400)
        page.wait_for("document.documentElement.dataset.state == 'running'")
        width, height, rgb = page.screenshot()   # bytes, 3 a pixel, rows top down
        page.console                             # what the page said
        page.close()

The browser is found on PATH (chromium, or the one CINDREL_CHROMIUM names).
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

import harness

# What Chromium would otherwise fetch or ask for at start, and the network:
# a proxy on the discard port of loopback, which refuses at once.
FLAGS = [
    "--headless", "--disable-gpu", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
    "--no-default-browser-check", "--disable-extensions", "--mute-audio", "--hide-scrollbars",
    "--proxy-server=127.0.0.1:9", "--remote-debugging-pipe",
]


class ProtocolError(Exception):
    pass


def find_chromium():
    path = os.environ.get("CINDREL_CHROMIUM") or shutil.which("chromium") or shutil.which(
        "chromium-browser")
    if not path:
        raise RuntimeError("no chromium on PATH (Debian: apt-get install chromium)")
    return path


class Browser:
    def __init__(self, executable=None, timeout=60, flags=()):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="cindrel-chromium-")
        commands_read, self._commands = os.pipe()
        self._replies, replies_write = os.pipe()
        args = [executable or find_chromium(), *FLAGS, *flags, f"--user-data-dir={self.profile}"]
        # Chromium will not start as root without it; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")
        # The shell moves the pipes onto the descriptors Chromium reads.
        self.process = subprocess.Popen(
            ["sh", "-c", f'exec "$@" 3<&{commands_read} 4>&{replies_write}', "sh", *args],
            pass_fds=(commands_read, replies_write), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self._next_id = 0
        self._lock = threading.Condition()
        self._results = {}
        self._listeners = []
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.version = self.send("Browser.getVersion")["product"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read(self):
        buffer = b""
        while True:
            chunk = os.read(self._replies, 1 << 16)
            if not chunk:
                break
            buffer += chunk
            *messages, buffer = buffer.split(b"\0")
            for raw in messages:
                message = json.loads(raw)
                with self._lock:
                    if "id" in message:
                        self._results[message["id"]] = message
                        self._lock.notify_all()
                    else:
                        for listener in list(self._listeners):
                            listener(message)
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def send(self, method, params=None, session=None, timeout=None):
        """The result of one command, or ProtocolError with its message."""
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + (timeout or self.timeout)
        with self._lock:
            while ident not in self._results:
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise ProtocolError(f"{method}: no answer"
                                        + (" (the browser has gone)" if self._closed else ""))
                self._lock.wait(left)
            reply = self._results.pop(ident)
        if "error" in reply:
            raise ProtocolError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def listen(self, listener):
        with self._lock:
            self._listeners.append(listener)

    def unlisten(self, listener):
        with self._lock:
            self._listeners.remove(listener)

    def open(self, url, width=800, height=400, reduced_motion=False, before=None, scripts=True,
             touch=False):
        """A new tab of width x height CSS pixels (one device pixel each)
        showing url, its console and requests recorded from the start;
        before, if given, is a script run ahead of the page's own; with
        scripts False the page's scripts do not run (the browser's setting);
        with touch, a phone's: a touch screen, a mobile viewport."""
        return Page(self, url, width, height, reduced_motion, before, scripts, touch)

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("Browser.close", timeout=10)
            except ProtocolError:
                pass
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.close(self._commands)
        self._reader.join(timeout=10)
        os.close(self._replies)
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One tab. console holds (level, text) for every console call, uncaught
    exception and browser log entry of the page; requests every URL it
    asked for."""

    def __init__(self, browser, url, width, height, reduced_motion, before, scripts=True,
                 touch=False):
        # Once the constructor returns the page has loaded: an expression
        # evaluated is the page's, not about:blank's before it.
        self.browser = browser
        self.console = []
        self.requests = []
        self.loaded = threading.Event()
        self.target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send("Target.attachToTarget",
                                    {"targetId": self.target, "flatten": True})["sessionId"]
        browser.listen(self._event)
        for domain in ("Runtime", "Log", "Network", "Page"):
            self.send(f"{domain}.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        if touch:
            self.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        if not scripts:
            self.send("Emulation.setScriptExecutionDisabled", {"value": True})
        if reduced_motion:
            self.send("Emulation.setEmulatedMedia",
                      {"features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        if before:
            self.send("Page.addScriptToEvaluateOnNewDocument", {"source": before})
        self.send("Page.navigate", {"url": url})
        if not self.loaded.wait(browser.timeout):
            raise ProtocolError(f"{url} did not load")

    def _event(self, message):
        if message.get("sessionId") != self.session:
            return
        method, params = message["method"], message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
            self.console.append((params["type"], text))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.console.append(("exception", details.get("exception", {}).get(
                "description", details.get("text", ""))))
        elif method == "Log.entryAdded":
            entry = params["entry"]
            self.console.append((entry["level"], entry["text"]))
        elif method == "Page.loadEventFired":
            self.loaded.set()
        elif method == "Network.requestWillBeSent":
            self.requests.append(params["request"]["url"])

    def send(self, method, params=None):
        return self.browser.send(method, params, session=self.session)

    def evaluate(self, expression, context=None):
        """The expression's value (a promise awaited), as JSON gives it; in
        the execution context given (frame_context), or the page's own."""
        params = {"expression": expression, "returnByValue": True, "awaitPromise": True,
                  "userGesture": False}
        if context is not None:
            params["contextId"] = context
        reply = self.send("Runtime.evaluate", params)
        if "exceptionDetails" in reply:
            raise ProtocolError(f"{expression}: {reply['exceptionDetails'].get('text')}")
        return reply["result"].get("value")

    def wait_for(self, expression, timeout=harness.DEADLINE, context=None):
        """The expression's value once it is true."""
        return harness.poll(lambda: self.evaluate(expression, context), bool, expression, timeout)

    def frame_context(self, index=0):
        """An execution context of the page's child frame number index, in
        a world of the test's own: it sees the frame's document (its DOM,
        its data attributes) but none of its scripts' variables, and works
        whatever the frame's origin."""
        children = self.send("Page.getFrameTree")["frameTree"].get("childFrames", [])
        if len(children) <= index:
            raise ProtocolError(f"no child frame {index}")
        frame = children[index]["frame"]["id"]
        return self.send("Page.createIsolatedWorld",
                         {"frameId": frame, "worldName": "test"})["executionContextId"]

    def key(self, key, code=None, key_code=None, text=None):
        """A key pressed and let go, as the keyboard sends it (a trusted
        event, which counts as the user's own)."""
        common = {"key": key, "code": code or key,
                  "windowsVirtualKeyCode": key_code or (ord(key.upper()) if len(key) == 1 else 0)}
        down = dict(common, type="keyDown")
        if text is not None:
            down["text"] = text
        self.send("Input.dispatchKeyEvent", down)
        self.send("Input.dispatchKeyEvent", dict(common, type="keyUp"))

    def mouse_move(self, x, y):
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def tap(self, x, y):
        """A finger's tap (a touch page, see Browser.open): the touch put
        down and lifted, from which the browser's own gesture recognition
        makes the tap and its click."""
        self.send("Input.dispatchTouchEvent", {"type": "touchStart",
                                               "touchPoints": [{"x": x, "y": y}]})
        self.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def screenshot(self):
        """What the tab shows: (width, height, RGB bytes, rows top down)."""
        png = base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"})["data"])
        return decode_png(png)

    def close(self):
        self.browser.unlisten(self._event)
        self.browser.send("Target.closeTarget", {"targetId": self.target})


def decode_png(png):
    """(width, height, RGB bytes) through ImageMagick's convert."""
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=png,
                          capture_output=True, check=True, timeout=60).stdout.split()
    rgb = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png,
                         capture_output=True, check=True, timeout=60).stdout
    return int(size[0]), int(size[1]), rgb

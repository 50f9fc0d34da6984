"""A small client of the W3C WebDriver protocol, enough to drive the desktop program
through WebKitWebDriver: sessions, navigation, scripts, elements, windows, keys, screenshots."""

import base64
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


def stop_process(proc, grace=10):
    """Ends a child process: politely, then by force after `grace` seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """Runs WebKitWebDriver on a free port of 127.0.0.1."""

    def __init__(self, binary="WebKitWebDriver", env=None):
        self.port = free_port()
        self.proc = subprocess.Popen(
            [binary, f"--port={self.port}", "--host=127.0.0.1"],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            # A process group of its own, which the browsers it starts join: see stop().
            start_new_session=True,
        )
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 20
        while True:
            try:
                self.request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError, WebDriverError):
                if time.time() > deadline or self.proc.poll() is not None:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json; charset=utf-8")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                payload = json.loads(e.read() or b"{}")
            except ValueError:
                payload = {}
            value = payload.get("value", {})
            raise WebDriverError(f"{method} {path}: {e.code} {value.get('error')}: {value.get('message')}")
        return payload.get("value")

    def session(self, program, args=None):
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": program, "args": args or []},
                }
            }
        }
        value = self.request("POST", "/session", caps, timeout=120)
        return Session(self, value["sessionId"])

    def stop(self):
        """Ends the driver and every browser it started. A deleted session leaves the browser
        running with an empty window of the program's title, where a later test could look."""
        stop_process(self.proc)
        deadline = time.time() + 10
        sig = signal.SIGTERM
        while True:
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                return
            if time.time() > deadline:
                sig = signal.SIGKILL
            time.sleep(0.1)


class Session:
    def __init__(self, driver, sid):
        self.driver = driver
        self.sid = sid

    def _r(self, method, path, body=None, timeout=60):
        return self.driver.request(method, f"/session/{self.sid}{path}", body, timeout)

    def url(self):
        return self._r("GET", "/url")

    def navigate(self, url):
        return self._r("POST", "/url", {"url": url})

    def title(self):
        return self._r("GET", "/title")

    def execute(self, script, *args):
        return self._r("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self._r("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout + 10)

    def set_timeouts(self, script_ms=None, page_load_ms=None):
        body = {}
        if script_ms is not None:
            body["script"] = script_ms
        if page_load_ms is not None:
            body["pageLoad"] = page_load_ms
        return self._r("POST", "/timeouts", body)

    def find(self, css):
        value = self._r("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, element):
        return self._r("POST", f"/element/{element}/click", {})

    def window_rect(self):
        return self._r("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self._r("POST", "/window/rect", rect)

    # The engine takes a screenshot at its next presentation update. Without hardware
    # acceleration a page where nothing moves has none, and the request would wait forever;
    # a transparent pixel that moves for a second gives it one, with nothing visible.
    NUDGE = """
    const dot = document.createElement('div');
    dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;background:transparent;'
      + 'pointer-events:none;z-index:-1';
    document.documentElement.appendChild(dot);
    const end = performance.now() + 1000;
    const step = (t) => {
      dot.style.transform = dot.style.transform ? '' : 'translateX(1px)';
      if (t < end) requestAnimationFrame(step); else dot.remove();
    };
    requestAnimationFrame(step);
    """

    def screenshot(self, path):
        try:
            self.execute(self.NUDGE)
        except WebDriverError:
            pass
        data = base64.b64decode(self._r("GET", "/screenshot"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def close_window(self):
        return self._r("DELETE", "/window")

    def window_handles(self):
        return self._r("GET", "/window/handles")

    def window_handle(self):
        return self._r("GET", "/window")

    def switch_to(self, handle):
        return self._r("POST", "/window", {"handle": handle})

    def press_key(self, key):
        """One key pressed and released, as a user types it, in the current window."""
        actions = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self._r("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._r("DELETE", "/actions")

    def delete(self):
        try:
            self._r("DELETE", "")
        except WebDriverError:
            pass

    def wait_for(self, script, timeout=30, *args):
        """Waits until `script` (a function body) returns a truthy value; returns it."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.execute(script, *args)
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for: {script} (last: {last})")

"""Makes docs/web.png, the README's picture of the page: the page from
disk in headless Chromium, 960 x 540, its fire risen from seed 1 and its
controls showing.

usage: PYTHONPATH=tests/support python3 web/screenshot.py [PAGE [PNG]]
"""
import base64
import os
import sys

import chromium


def main():
    page_path = sys.argv[1] if len(sys.argv) > 1 else "build/web/cindrel-web.html"
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/web.png"
    with chromium.Browser() as browser:
        page = browser.open(f"file://{os.path.abspath(page_path)}?seed=1", 960, 540)
        page.wait_for("document.documentElement.dataset.steps >= 240")
        page.mouse_move(480, 200)  # the controls show while the pointer moves
        page.wait_for("getComputedStyle(document.getElementById('controls')).opacity === '1'")
        png = base64.b64decode(page.send("Page.captureScreenshot", {"format": "png"})["data"])
        page.close()
    with open(out, "wb") as f:
        f.write(png)
    print(out)


if __name__ == "__main__":
    main()

"""The web page in the release: built with the web preset (emscripten) and
put beside the other packages as Cindrel-NAME-web.html, one file that a
user opens in a browser. Its bytes follow from the sources and emscripten's
version, as the programs' follow from theirs. Run from the top of the tree.
"""
import os
import shutil
import subprocess

BUILT = os.path.join("build", "web", "cindrel-web.html")


def add_page(folder, name):
    """Builds the page, copies it into folder and returns its file name."""
    subprocess.run(["cmake", "--preset", "web"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "web", "--target", "page"], check=True)
    page = f"Cindrel-{name}-web.html"
    shutil.copyfile(BUILT, os.path.join(folder, page))
    return page

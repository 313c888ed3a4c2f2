"""The web page in the release: built with the web preset (emscripten) and
put beside the other packages as Cindrel-NAME-web.html, one file that a
user opens in a browser; and the page as a live wallpaper, a zip for each
app that runs web pages as wallpapers (web/wallpaper_files.py):
Cindrel-NAME-lively.zip and Cindrel-NAME-wallpaper-engine.zip, their
customisation files made from the settings table. Their bytes follow from
the sources and emscripten's version, as the programs' follow from theirs.
Run from the top of the tree.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import wallpaper_files  # noqa: E402

BUILT = os.path.join("build", "web", "cindrel-web.html")
# The native tool that prints the settings table the apps' files are made from.
SETTINGS_TABLE = os.path.join("build", "native", "bin", "settings_table")


def add_page(folder, name):
    """Builds the page, copies it into folder and returns its file name."""
    subprocess.run(["cmake", "--preset", "web"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "web", "--target", "page"], check=True)
    page = f"Cindrel-{name}-web.html"
    shutil.copyfile(BUILT, os.path.join(folder, page))
    return page


def add_app_zips(folder, name, page, when):
    """Writes the wallpaper apps' zips of the page (a file in folder, from
    add_page) into folder, their entries dated when; returns their names."""
    subprocess.run(["cmake", "--preset", "native"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "native", "--target", "settings_table"],
                   check=True)
    return wallpaper_files.write_app_zips(SETTINGS_TABLE, os.path.join(folder, page), name,
                                          folder, when)

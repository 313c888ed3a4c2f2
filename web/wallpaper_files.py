"""The page as a live wallpaper: for each app that runs web pages as
wallpapers, the customisation file that maps its property panel onto the
page's settings, made from the settings table (the rows the native
settings_table tool prints), and the zip that app imports, the page inside
as index.html.

- Lively Wallpaper: LivelyInfo.json (what the wallpaper is, a web page) and
  LivelyProperties.json (a dropdown, slider or check box a setting); Lively
  calls the page's livelyPropertyListener(name, value) with each.
- Wallpaper Engine: project.json, a web project whose general.properties
  hold a combo, slider or bool a setting; it calls the page's
  wallpaperPropertyListener.applyUserProperties with those that changed,
  and applyGeneralProperties with its own frame-rate limit (fps).

A property's name is the setting's address key without its dashes
("flame-height" is "flameheight"); the page (page.js) reads them so.
Lively has no frame-rate limit of its own, so its panel has the page's cap
too (maxfps, 0 for none), within the page's range (MOST_FPS in page.js).

usage: wallpaper_files.py --settings-table TOOL --page HTML --name NAME --out DIR
"""
import argparse
import json
import os
import subprocess
import sys
import zipfile

TITLE = "Cindrel"
DESCRIPTION = "The Cindrel fire, drawn by its own engine in WebAssembly."
AUTHOR = "The Cindrel authors"
CONTACT = "https://example.org/cindrel"
LICENSE = "MIT"

# The page's own frame-rate cap, which no other host has (page.js's MOST_FPS).
CAP = {"name": "maxfps", "label": "Frame-rate cap (0: the display's rate)",
       "lowest": 0, "highest": 240, "default": 0}

# Lively's kind of wallpaper for a web page (its WallpaperType's web), and
# the version of Lively's format the file is written for.
LIVELY_WEB = 1
LIVELY_FORMAT = "1.0.0.0"

# The files each app takes, in the order they go into its zip.
PAGE_FILE = "index.html"


def property_name(row):
    return row["option"].replace("-", "")


def load_table(tool):
    out = subprocess.run([tool], check=True, capture_output=True, text=True, timeout=60).stdout
    return json.loads(out)


def lively_properties(table):
    properties = {}
    for row in table:
        if row["kind"] == "choice":
            control = {"type": "dropdown", "value": row["default"], "text": row["label"],
                       "items": list(row["names"])}
        elif row["kind"] == "number":
            control = {"type": "slider", "value": row["default"], "text": row["label"],
                       "min": row["lowest"], "max": row["highest"], "step": 1}
        else:
            control = {"type": "checkbox", "value": row["default"] == 1, "text": row["label"]}
        properties[property_name(row)] = control
    properties[CAP["name"]] = {"type": "slider", "value": CAP["default"], "text": CAP["label"],
                               "min": CAP["lowest"], "max": CAP["highest"], "step": 1}
    return properties


def lively_info():
    return {"AppVersion": LIVELY_FORMAT, "Title": TITLE, "Thumbnail": None, "Preview": None,
            "Desc": DESCRIPTION, "Author": AUTHOR, "License": LICENSE, "Contact": CONTACT,
            "Type": LIVELY_WEB, "FileName": PAGE_FILE, "Arguments": None,
            "IsAbsolutePath": False}


def wallpaper_engine_project(table):
    properties = {}
    for order, row in enumerate(table):
        control = {"order": order, "text": row["label"]}
        if row["kind"] == "choice":
            control.update(type="combo", value=row["keys"][row["default"]],
                           options=[{"label": name, "value": key}
                                    for name, key in zip(row["names"], row["keys"])])
        elif row["kind"] == "number":
            control.update(type="slider", value=row["default"], min=row["lowest"],
                           max=row["highest"], step=1, fraction=False)
        else:
            control.update(type="bool", value=row["default"] == 1)
        properties[property_name(row)] = control
    return {"file": PAGE_FILE, "title": TITLE, "description": DESCRIPTION, "type": "web",
            "general": {"properties": properties}}


def as_json(value):
    return (json.dumps(value, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def app_zips(table, page, name):
    """{zip's file name: [(name in the zip, bytes)]} for each app."""
    return {
        f"Cindrel-{name}-lively.zip": [
            ("LivelyInfo.json", as_json(lively_info())),
            ("LivelyProperties.json", as_json(lively_properties(table))),
            (PAGE_FILE, page),
        ],
        f"Cindrel-{name}-wallpaper-engine.zip": [
            ("project.json", as_json(wallpaper_engine_project(table))),
            (PAGE_FILE, page),
        ],
    }


def write_zip(path, entries, when=(1980, 1, 1, 0, 0, 0)):
    """The entries in their order, each with the same time and attributes,
    so that the same inputs give the same bytes."""
    temporary = path + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, date_time=when)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(temporary, path)


def write_app_zips(tool, page_path, name, folder, when=(1980, 1, 1, 0, 0, 0)):
    """Writes each app's zip into folder; returns their file names."""
    with open(page_path, "rb") as f:
        page = f.read()
    zips = app_zips(load_table(tool), page, name)
    for zip_name, entries in zips.items():
        write_zip(os.path.join(folder, zip_name), entries, when)
    return list(zips)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--settings-table", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for zip_name in write_app_zips(args.settings_table, args.page, args.name, args.out):
        print(os.path.join(args.out, zip_name))


if __name__ == "__main__":
    sys.exit(main())

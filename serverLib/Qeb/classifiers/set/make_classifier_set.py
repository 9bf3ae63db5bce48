#!/usr/bin/env python3
"""Packs the classifier sources into classifierSet.zip: contents.xml, the description files and
the template blocks, in a fixed order with fixed time stamps so the archive is reproducible."""
import pathlib
import sys
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_classifier_set.py SOURCE_FOLDER OUTPUT_ZIP")
    src = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    members = [src / "contents.xml"]
    members += sorted(src.glob("description.*.xml"))
    members += sorted((src / "templates").glob("classifier.*"))
    members += sorted((src / "templates").glob("fakeclassifier.*"))
    tmp = out.with_suffix(".tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for m in members:
            info = zipfile.ZipInfo(m.name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, m.read_bytes())
    tmp.replace(out)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# Sources added from the descriptions of real servers on 127.0.0.1: MapServer's WMS 1.3.0
# over a small raster made here, behind MapProxy's WMTS (RESTful and KVP). Each source
# downloads a project (quorvane-cli new, run) whose combined GeoTIFF must match an
# independent gdalwarp of the raster to EPSG:3857. Also: a service's XML exception and a web
# page answered with 200 are failures, not tiles; refusals of what cannot be a source; a
# TileJSON of our own tile service read back.
# Usage: real_servers.py BIN_DIR. Exit 77 (skipped) only when the servers are not installed.
import os, shutil, subprocess, sys, tempfile

BIN = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
NEEDED = ["/usr/bin/mapserv", "/usr/bin/mapproxy-util", "/usr/bin/gdalwarp"]
missing = [p for p in NEEDED if not os.path.exists(p)]
if missing:
    print("skipped: install cgi-mapserver, mapproxy and gdal-bin (scripts/packages.txt); missing " + ", ".join(missing))
    sys.exit(77)
import numpy as np
from osgeo import gdal
from map_servers import check, failures, free_port, make_raster, read_rgb, serve_mapserver, start, stop, wait_for
import map_servers

AREA = "121.42,121.58,25.08,24.97"  # inside the raster
ZOOM = 13


def cli(*args):
    return map_servers.cli(BIN, *args)


def compare_with_warp(tif, raster, work):
    """Mean difference inside the raster's footprint, and the shift (dx, dy) that fits best."""
    got, ds = read_rgb(tif)
    gt = ds.GetGeoTransform()
    w, h = ds.RasterXSize, ds.RasterYSize
    ref_path = os.path.join(work, os.path.basename(tif) + ".ref.tif")
    gdal.Warp(ref_path, raster, dstSRS="EPSG:3857", outputBounds=(gt[0], gt[3] + h * gt[5], gt[0] + w * gt[1], gt[3]),
              width=w, height=h, resampleAlg="bilinear", dstAlpha=True)
    ref_ds = gdal.Open(ref_path)
    ref = np.stack([ref_ds.GetRasterBand(i + 1).ReadAsArray().astype(np.int32) for i in range(3)])
    inside = ref_ds.GetRasterBand(4).ReadAsArray() == 255
    m = 4  # edges of the footprint are half-covered pixels in one and not the other
    inside[:m, :] = inside[-m:, :] = inside[:, :m] = inside[:, -m:] = False
    inside = inside & np.roll(inside, m, 0) & np.roll(inside, -m, 0) & np.roll(inside, m, 1) & np.roll(inside, -m, 1)
    best = None
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            shifted = np.roll(np.roll(got, dy, 1), dx, 2)
            d = np.abs(shifted - ref)[:, inside].mean()
            if best is None or d < best[0]:
                best = (d, dx, dy)
    zero = np.abs(got - ref)[:, inside].mean()
    return zero, best, int(inside.sum())


def main():
    work = tempfile.mkdtemp(prefix="qv-real-servers-")
    finished = False
    # Python's CGI server runs MapServer as nobody when the test runs as root.
    os.chmod(work, 0o755)
    servers = []
    try:
        raster = os.path.join(work, "relief.tif")
        make_raster(raster)
        p_cgi, p_proxy, p_own = free_port(), free_port(), free_port()
        # MapServer through CGI under Python's own small server.
        servers.append(serve_mapserver(work, p_cgi, raster, "EPSG:3857 EPSG:4326"))
        with open(os.path.join(work, "login.html"), "w") as f:
            f.write("<!DOCTYPE html><html><body>請先登入</body></html>\n")
        with open(os.path.join(work, "mapproxy.yaml"), "w") as f:
            f.write(f'''services:
  wms:
    md: {{title: Relief proxy}}
  wmts:
    restful: true
    kvp: true
    md: {{title: Relief tiles}}
  tms:
    use_grid_names: true
layers:
  - name: relief
    title: Relief
    sources: [relief_cache]
  - name: degrees
    title: Relief in degrees
    sources: [degrees_cache]
caches:
  relief_cache:
    grids: [webmercator]
    sources: [relief_wms]
    format: image/png
    disable_storage: true
  degrees_cache:
    grids: [degrees]
    sources: [relief_wms]
    format: image/png
    disable_storage: true
sources:
  relief_wms:
    type: wms
    req:
      url: http://127.0.0.1:{p_cgi}/cgi-bin/mapserv?
      layers: relief
    supported_srs: ['EPSG:3857']
grids:
  webmercator:
    base: GLOBAL_WEBMERCATOR
  # WMTS serves grids whose origin is the north-west corner only.
  degrees:
    base: GLOBAL_GEODETIC
    origin: nw
globals:
  cache:
    base_dir: {work}/cache
''')
        servers.append(start(["/usr/bin/mapproxy-util", "serve-develop", "-b", f"127.0.0.1:{p_proxy}", "mapproxy.yaml"],
                             work, os.path.join(work, "mapproxy.log")))
        servers.append(start([os.path.join(BIN, "tileserver"), "--port", str(p_own)], work, os.path.join(work, "own.log")))
        wms_caps = f"http://127.0.0.1:{p_cgi}/cgi-bin/mapserv?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities"
        rest_caps = f"http://127.0.0.1:{p_proxy}/wmts/1.0.0/WMTSCapabilities.xml"
        kvp_caps = f"http://127.0.0.1:{p_proxy}/service?SERVICE=WMTS&REQUEST=GetCapabilities"
        for url in (wms_caps, rest_caps, f"http://127.0.0.1:{p_own}/tiles.json"):
            if not wait_for(url):
                check(False, "server answers " + url)
                return

        settings = os.path.join(work, "config.ini")
        open(settings, "w").close()
        added = {
            "wmts-rest": (rest_caps, ["--layer", "relief"]),
            "wmts-kvp": (kvp_caps, ["--layer", "relief"]),
            "wms": (wms_caps, ["--layer", "relief"]),
        }
        for name, (url, extra) in added.items():
            code, out, err = cli("source", "add", "--settings", settings, "--from", url, "--name", name, *extra)
            check(code == 0 and out.startswith("已加入圖源 " + name + ": "), f"source add {name}: {out.strip()} {err.strip()}")
        code, listing, _ = cli("source", "list", "--settings", settings)
        lines = {l.split("\t")[0]: l.split("\t") for l in listing.splitlines()}
        check(lines.get("wmts-rest", ["", ""])[1] == f"http://127.0.0.1:{p_proxy}/wmts/relief/webmercator/{{m}}/{{x}}/{{y}}.png",
              "RESTful template from ResourceURL: " + str(lines.get("wmts-rest")))
        check("TILEMATRIX={m}&TILEROW={y}&TILECOL={x}" in lines.get("wmts-kvp", ["", ""])[1],
              "KVP GetTile: " + str(lines.get("wmts-kvp")))
        check("BBOX={bbox}&WIDTH=256&HEIGHT=256" in lines.get("wms", ["", ""])[1] and lines["wms"][4] == "測試地形",
              "WMS GetMap with its attribution: " + str(lines.get("wms")))

        # MapProxy's TMS route numbers its levels from a 2x2 first level: one off the usual grid.
        with open(os.path.join(work, "sources.ini"), "a") as f:
            f.write(f"[Source80]\r\nName=tms\r\nAddress=http://127.0.0.1:{p_proxy}/tms/1.0.0/relief/webmercator/{{z-1}}/{{x}}/{{-y}}.png\r\n"
                    f"Format=png\r\nMinZoom=1\r\nMaxZoom=19\r\n\r\n")
        added["tms"] = None

        # Each source downloads the same area; its picture matches the raster warped by GDAL.
        folder = os.path.join(work, "projects")
        os.makedirs(folder)
        pictures = {}
        for name in added:
            code, out, err = cli("new", "--settings", settings, "--source", name, "--area", AREA, "--zoom", str(ZOOM),
                                 "--threads", "2", "--folder", folder, "--name", name)
            check(code == 0, f"new {name}: {err.strip()}")
            project = os.path.join(folder, name + ".vexa")
            code, out, err = cli("run", "--settings", settings, project)
            check(code == 0, f"run {name} (exit {code}): {err.strip().splitlines()[-1:] }")
            tif = os.path.join(folder, name + ".tif")
            r = subprocess.run([os.path.join(BIN, "combine"), project, tif], capture_output=True, text=True, timeout=600)
            check(r.returncode == 0, f"combine {name}: {r.stderr.strip()[-300:]}")
            if r.returncode != 0:
                continue
            zero, best, count = compare_with_warp(tif, raster, work)
            print(f"      {name}: mean difference {zero:.2f} over {count} pixels; best shift {best[1]},{best[2]} ({best[0]:.2f})")
            check(count > 100000, f"{name}: the footprint covers the picture")
            check(zero < 6, f"{name}: mean difference {zero:.2f} within the pictures' noise")
            check((best[1], best[2]) == (0, 0), f"{name}: no offset (best shift {best[1]},{best[2]})")
            pictures[name] = read_rgb(tif)[0]
        # The WMS's attribution went with its project into the combined files.
        tif = os.path.join(folder, "wms.tif")
        if os.path.exists(tif):
            owner = gdal.Open(tif).GetMetadataItem("TIFFTAG_COPYRIGHT")
            check(owner == "測試地形", f"the GeoTIFF names the attribution: {owner}")
        import sqlite3
        import zipfile

        def sql_value(query):
            return lambda path: sqlite3.connect(path).execute(query).fetchone()

        def kml_description(path):
            with zipfile.ZipFile(path) as z:
                doc = z.read("doc.kml").decode("utf-8")
            return ("測試地形",) if "<description>測試地形</description>" in doc else (doc[:200],)

        for kind, ext, read in [
                ("MBTiles", "mbtiles", sql_value("SELECT value FROM metadata WHERE name='attribution'")),
                ("GeoPackage", "gpkg", sql_value("SELECT description FROM gpkg_contents WHERE data_type='tiles'")),
                ("KMZ", "kmz", kml_description)]:
            out = os.path.join(folder, "wms." + ext)
            r = subprocess.run([os.path.join(BIN, "combine"), os.path.join(folder, "wms.vexa"), out],
                               capture_output=True, text=True, timeout=600)
            if r.returncode != 0:
                check(False, f"combine to {kind}: {r.stderr.strip()[-300:]}")
                continue
            owner = read(out)
            check(owner == ("測試地形",), f"the {kind} names the attribution: {owner}")

        # The WMS asked directly gives the pixels the WMTS in front of it gives.
        if "wms" in pictures and "wmts-rest" in pictures and pictures["wms"].shape == pictures["wmts-rest"].shape:
            d = np.abs(pictures["wms"] - pictures["wmts-rest"]).mean()
            print(f"      WMS directly against the WMTS: mean difference {d:.2f}")
            check(d < 4, f"WMS directly and through the WMTS: mean difference {d:.2f}")
        else:
            check(False, "WMS and WMTS pictures of the same size")

        # A 200 that is an exception or a page stores nothing: not a tile, not a blank picture.
        with open(os.path.join(work, "sources.ini"), "a") as f:
            f.write(f"[Source90]\r\nName=bad-layer\r\nAddress=http://127.0.0.1:{p_cgi}/cgi-bin/mapserv?SERVICE=WMS&VERSION=1.3.0"
                    f"&REQUEST=GetMap&LAYERS=nosuch&STYLES=&CRS=EPSG:3857&BBOX={{bbox}}&WIDTH=256&HEIGHT=256&FORMAT=image%2Fjpeg\r\n"
                    f"MaxZoom=19\r\n\r\n[Source91]\r\nName=login\r\nAddress=http://127.0.0.1:{p_cgi}/login.html?{{z}}/{{x}}/{{y}}\r\nMaxZoom=19\r\n\r\n")
        for name, says in (("bad-layer", "服務回報錯誤: msWMSLoadGetMapParams(): WMS server error. Invalid layer(s) given in the LAYERS parameter."),
                           ("login", "伺服器回應的是網頁 (text/html), 不是圖片")):
            code, _, err = cli("new", "--settings", settings, "--source", name, "--area", "121.50,121.51,25.02,25.01",
                               "--zoom", str(ZOOM), "--threads", "1", "--folder", folder, "--name", name)
            project = os.path.join(folder, name + ".vexa")
            code, out, err = cli("run", "--settings", settings, project)
            tiles = [t for t in os.listdir(os.path.join(folder, name)) if t.endswith(".jpg")]
            with open(os.path.join(folder, name + "_log.txt"), encoding="utf-8", errors="replace") as f:
                log = f.read()
            check(not tiles, f"{name}: no tile stored, no blank picture (exit {code}, files {tiles})")
            check(says in log, f"{name}: the log names the answer: {says}")

        # Refusals with their reasons.
        for url, extra, says in (
            (kvp_caps, ["--layer", "degrees", "--matrix-set", "nosuch"], "圖層 degrees 沒有矩陣集 nosuch (有: degrees)"),
            (f"http://127.0.0.1:{p_cgi}/login.html", [], f"此網址回應的是網頁 (HTML), 不是服務說明文件: http://127.0.0.1:{p_cgi}/login.html"),
            (f"http://127.0.0.1:{p_cgi}/relief.map", [], f"服務說明文件格式錯誤: http://127.0.0.1:{p_cgi}/relief.map (第 1 行: "),
        ):
            code, out, err = cli("source", "add", "--settings", settings, "--from", url, "--name", "refused", *extra)
            check(code == 1 and err.startswith(says), f"refused {url}: {err.strip()}")

        # The set in degrees is a source of its own grid (MapProxy writes its corner latitude first).
        code, out, err = cli("source", "add", "--settings", settings, "--from", kvp_caps, "--name", "degrees", "--layer", "degrees")
        check(code == 0 and "格網 EPSG:4326 (degrees), 256 像素)" in out, f"the set in degrees: {out.strip()} {err.strip()}")

        # Our own tile service's TileJSON makes its XYZ source again.
        code, out, err = cli("source", "add", "--settings", settings, "--from", f"http://127.0.0.1:{p_own}/tiles.json", "--name", "own")
        check(code == 0 and f"http://127.0.0.1:{p_own}/{{z}}/{{x}}/{{y}}.jpg (縮放 0-" in out, f"TileJSON of the tile service: {out.strip()} {err.strip()}")
        finished = True
    finally:
        stop(servers)
        if finished and not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("files kept in " + work)
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


main()

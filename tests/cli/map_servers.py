# What the tests against real map servers share: a raster made here, MapServer's WMS over it
# through CGI under Python's own small server, process handling and a record of checks.
import os, signal, socket, subprocess, time, urllib.request

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

WEST, EAST, NORTH, SOUTH = 121.40, 121.60, 25.10, 24.95

failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_raster(path, square=40):
    # Gradients across and down, and a checkerboard whose edges show any offset (squares of
    # square pixels: larger ones keep JPEG's halved colour resolution off the pictures).
    w, h = 800, 600
    ds = gdal.GetDriverByName("GTiff").Create(path, w, h, 3, gdal.GDT_Byte)
    ds.SetGeoTransform([WEST, (EAST - WEST) / w, 0, NORTH, 0, -(NORTH - SOUTH) / h])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    ds.SetProjection(srs.ExportToWkt())
    x, y = np.meshgrid(np.arange(w), np.arange(h))
    bands = [40 + 170 * x / w, 40 + 170 * y / h, np.where(((x // square) + (y // square)) % 2 == 1, 200, 50)]
    for i, b in enumerate(bands):
        ds.GetRasterBand(i + 1).WriteArray(b.astype(np.uint8))
    ds = None


def start(args, cwd, log):
    # A session of its own, so that the server and any child it starts stop together.
    return subprocess.Popen(args, cwd=cwd, stdout=open(log, "w"), stderr=subprocess.STDOUT, start_new_session=True)


def stop(servers):
    for s in servers:
        try:
            os.killpg(s.pid, signal.SIGTERM)
            s.wait(timeout=10)
        except Exception:
            try:
                os.killpg(s.pid, signal.SIGKILL)
            except Exception:
                pass


def wait_for(url, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with urllib.request.urlopen(url, timeout=5) as r:
                if r.status == 200:
                    return True
        except Exception:
            time.sleep(0.3)
    return False


def cli(bin_dir, *args):
    r = subprocess.run([os.path.join(bin_dir, "quorvane-cli")] + list(args), capture_output=True, text=True, timeout=600)
    return r.returncode, r.stdout, r.stderr


def read_rgb(path):
    ds = gdal.Open(path)
    return np.stack([ds.GetRasterBand(i + 1).ReadAsArray().astype(np.int32) for i in range(3)]), ds


def serve_mapserver(work, port, raster, systems, layer_extent=False):
    """Writes relief.map offering systems (a space-separated list) and starts MapServer
    through CGI on 127.0.0.1:port, serving work's files too; returns the server process.
    layer_extent: the layer states the raster's bounds (else MapServer gives the map's)."""
    extent = f"    EXTENT {WEST} {SOUTH} {EAST} {NORTH}\n" if layer_extent else ""
    os.makedirs(os.path.join(work, "cgi-bin"), exist_ok=True)
    with open(os.path.join(work, "relief.map"), "w") as f:
        f.write(f'''MAP
  NAME "terrain"
  EXTENT -20037508.34 -20037508.34 20037508.34 20037508.34
  SIZE 256 256
  UNITS METERS
  IMAGECOLOR 255 255 255
  PROJECTION "init=epsg:3857" END
  OUTPUTFORMAT NAME "png" DRIVER "AGG/PNG" MIMETYPE "image/png" IMAGEMODE RGB EXTENSION "png" END
  OUTPUTFORMAT NAME "jpeg" DRIVER "AGG/JPEG" MIMETYPE "image/jpeg" IMAGEMODE RGB EXTENSION "jpg" FORMATOPTION "QUALITY=95" END
  WEB
    METADATA
      "wms_title" "Relief"
      "wms_onlineresource" "http://127.0.0.1:{port}/cgi-bin/mapserv?"
      "wms_srs" "{systems}"
      "wms_enable_request" "*"
    END
  END
  LAYER
    NAME "relief"
    TYPE RASTER
    STATUS ON
    DATA "{raster}"
{extent}    PROJECTION "init=epsg:4326" END
    PROCESSING "RESAMPLE=BILINEAR"
    METADATA
      "wms_title" "Relief"
      "wms_attribution_title" "測試地形"
    END
  END
END
''')
    with open(os.path.join(work, "mapserver.conf"), "w") as f:
        f.write(f'CONFIG\n  ENV\n    MS_MAPFILE "{work}/relief.map"\n  END\nEND\n')
    script = os.path.join(work, "cgi-bin", "mapserv")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nMAPSERVER_CONFIG_FILE={work}/mapserver.conf MS_MAPFILE={work}/relief.map exec /usr/bin/mapserv\n")
    os.chmod(script, 0o755)
    return start(["/usr/bin/python3", "-m", "http.server", "--cgi", "--bind", "127.0.0.1", str(port)], work,
                 os.path.join(work, "cgi.log"))

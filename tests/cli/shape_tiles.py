#!/usr/bin/python3
# Jobs on a shape made by quorvane-cli new --area-file, judged by GEOS: for a polygon with a
# hole (GeoJSON), a multipolygon across two UTM zones (a GeoPackage in UTM 51N), a GPX track
# with a 2 km buffer and a KML polygon, at three zooms, the list file names exactly the tiles
# of the project's rectangle whose squares (from the list's own edges) share some area with
# the shape (intersect it, not only touch it), every tile of the rectangle judged, and a run
# asks the tile service for exactly those.
# Usage: shape_tiles.py BIN_DIR
import math, os, shutil, subprocess, sys, tempfile, json
from osgeo import ogr, osr

ogr.UseExceptions()
osr.UseExceptions()
BIN = sys.argv[1]
ZOOMS = [10, 12, 14]
failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def cli(*args):
    r = subprocess.run([os.path.join(BIN, "quorvane-cli")] + list(args), capture_output=True, text=True, timeout=600)
    return r.returncode, r.stdout, r.stderr


def wgs84():
    s = osr.SpatialReference()
    s.SetWellKnownGeogCS("WGS84")
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s


def write_files(d):
    files = {}
    # A polygon with a hole.
    files["hole"] = (os.path.join(d, "hole.geojson"), [], None)
    with open(files["hole"][0], "w") as f:
        json.dump({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, "geometry": {
            "type": "Polygon", "coordinates": [
                [[121.30, 24.80], [121.72, 24.86], [121.66, 25.21], [121.41, 25.15], [121.30, 24.80]],
                [[121.45, 24.95], [121.56, 24.97], [121.52, 25.06], [121.45, 24.95]]]}}]}, f)
    # Two parts on either side of 120 degrees east (UTM zones 50 and 51), stored in UTM 51N.
    utm = osr.SpatialReference()
    utm.ImportFromEPSG(32651)
    utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    path = os.path.join(d, "zones.gpkg")
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = ds.CreateLayer("zones", utm, ogr.wkbMultiPolygon)
    mp = ogr.CreateGeometryFromWkt(
        "MULTIPOLYGON(((119.70 23.40,119.93 23.36,119.97 23.62,119.74 23.66,119.70 23.40)),"
        "((120.05 23.45,120.33 23.41,120.30 23.70,120.12 23.58,120.05 23.45)))")
    mp.AssignSpatialReference(wgs84())
    mp.TransformTo(utm)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(mp)
    layer.CreateFeature(feature)
    ds = None
    files["zones"] = (path, [], None)
    # A track, with a 2 km buffer.
    path = os.path.join(d, "trail.gpx")
    points = [(121.02, 24.20), (121.08, 24.26), (121.15, 24.25), (121.22, 24.33), (121.24, 24.41)]
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">\n'
                "<trk><name>trail</name><trkseg>\n")
        for lon, lat in points:
            f.write('<trkpt lat="%.6f" lon="%.6f"></trkpt>\n' % (lat, lon))
        f.write("</trkseg></trk>\n</gpx>\n")
    files["trail"] = (path, ["--layer", "tracks", "--buffer", "2000"], 2000)
    # A KML polygon.
    path = os.path.join(d, "park.kml")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document>'
                "<Placemark><name>park</name><Polygon><outerBoundaryIs><LinearRing><coordinates>"
                "120.80,23.30 121.10,23.35 121.02,23.62 120.85,23.55 120.80,23.30"
                "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></Document></kml>\n")
    files["park"] = (path, [], None)
    return files


def judge_shape(path, buffer_metres):
    # The file's area in WGS 84, read and (for a track) buffered here, not by the program.
    ds = ogr.Open(path)
    layer = ds.GetLayerByName("tracks") if buffer_metres else ds.GetLayer(0)
    target = wgs84()
    union = None
    for feature in layer:
        g = feature.GetGeometryRef().Clone()
        g.FlattenTo2D()
        source = layer.GetSpatialRef()
        if source is not None and not source.IsSame(target):
            g.AssignSpatialReference(source)
            g.TransformTo(target)
        if buffer_metres:
            minx, maxx, miny, maxy = g.GetEnvelope()
            local = osr.SpatialReference()
            local.SetAE((miny + maxy) / 2, (minx + maxx) / 2, 0, 0)
            local.SetWellKnownGeogCS("WGS84")
            local.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
            g.AssignSpatialReference(target)
            g.TransformTo(local)
            g = g.Buffer(buffer_metres, 16)
            g.AssignSpatialReference(local)
            g.TransformTo(target)
        union = g if union is None else union.Union(g)
    return union


def tile_lon(x, z):
    return x / 2.0 ** z * 360.0 - 180.0


def tile_lat(y, z):  # rows from the south
    return math.degrees(math.atan(math.sinh(math.pi * (2.0 * y / 2.0 ** z - 1.0))))


def square(w, e, n, s):
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in [(w, s), (e, s), (e, n), (w, n), (w, s)]:
        ring.AddPoint_2D(x, y)
    poly = ogr.Geometry(ogr.wkbPolygon)
    poly.AddGeometry(ring)
    return poly


def ini_value(text, section, key):
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line[1:-1]
        elif current == section and line.startswith(key + "="):
            return line[len(key) + 1:]
    return None


def read_list(path):
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    assert lines[-1] == ""
    tiles = []
    for line in lines[1:-1]:
        name, edges = line.split(": ", 1)
        x, y = (int(v) for v in name[:-4].split("_"))
        tiles.append(((x, y), [float(v) for v in edges.split()]))
    return tiles


def key_tile(key):
    letters = {"t": (0, 0), "q": (0, 1), "s": (1, 0), "r": (1, 1)}
    x = y = 0
    for c in key[1:]:
        bx, by = letters[c]
        x, y = (x << 1) | bx, (y << 1) | by
    return len(key) - 1, x, y


def requested(log_path, start):
    with open(log_path) as f:
        lines = f.read().splitlines()
    return [key_tile(line.split("\t")[3]) for line in lines[start:]], len(lines)


def main():
    d = tempfile.mkdtemp(prefix="qvshape-")
    server = None
    try:
        log = os.path.join(d, "requests.log")
        server = subprocess.Popen([os.path.join(BIN, "tileserver"), "--address", "127.0.0.1", "--port", "0", "--plain",
                                   "--request-log", log], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = server.stdout.readline()
        if not first.startswith("listening on 127.0.0.1:"):
            check(False, "the tile service starts: " + first)
            return
        port = int(first.strip().rsplit(":", 1)[1])
        settings = os.path.join(d, "config.ini")
        with open(settings, "w", newline="") as f:
            f.write("[IniParas]\r\nSV=http://127.0.0.1:%d/kh?n=404&v=20&t=\r\n" % port)
        open(log, "a").close()
        seen = 0
        for name, (path, extra, buffer_metres) in write_files(d).items():
            shape = judge_shape(path, buffer_metres)
            for zoom in ZOOMS:
                what = "%s at zoom %d" % (name, zoom)
                folder = os.path.join(d, "out")
                project = "%s_%d" % (name, zoom)
                rc, out, err = cli("new", "--area-file", path, *extra, "--zoom", str(zoom), "--threads", "4",
                                   "--folder", folder, "--name", project, "--settings", settings)
                check(rc == 0, what + ": new succeeds " + err.strip())
                if rc != 0:
                    continue
                with open(os.path.join(folder, project + ".vexa"), newline="") as f:
                    text = f.read()
                check(ini_value(text, "SHAPE", "File") == project + "_area.geojson", what + ": the project names its shape")
                check(os.path.exists(os.path.join(folder, project + "_area.geojson")), what + ": the shape's copy is beside it")
                minx, miny, maxx, maxy = (int(ini_value(text, "XY", k)) for k in ("MinX", "MinY", "MaxX", "MaxY"))
                listed = read_list(os.path.join(folder, project + "_list.txt"))
                names = [t for t, _ in listed]
                check(names == sorted(names), what + ": listed column by column, south to north")
                # The edges the list gives are the tiles' own.
                worst = max([0.0] + [max(abs(a - b) for a, b in zip(edges, (tile_lon(x, zoom), tile_lon(x + 1, zoom),
                                                                              tile_lat(y + 1, zoom), tile_lat(y, zoom))))
                                     for (x, y), edges in listed])
                check(worst < 1e-9, what + ": the list's edges are the tiles' (off by %g)" % worst)
                judged = {t: edges for t, edges in listed}
                want = []
                for x in range(minx, maxx + 1):
                    for y in range(miny, maxy + 1):
                        edges = judged.get((x, y)) or [tile_lon(x, zoom), tile_lon(x + 1, zoom), tile_lat(y + 1, zoom),
                                                        tile_lat(y, zoom)]
                        tile = square(*edges)
                        if tile.Intersects(shape) and not tile.Touches(shape):
                            want.append((x, y))
                box = (maxx - minx + 1) * (maxy - miny + 1)
                check(names == want, what + ": the %d listed tiles are the %d of %d sharing area with the shape"
                      % (len(names), len(want), box))
                if zoom == ZOOMS[-1]:
                    check(len(want) < box, what + ": the rectangle holds tiles outside the shape")
                check(out.strip().endswith(": %d 張圖像" % len(names)), what + ": new tells the tile count " + out.strip())
                rc, out, err = cli("run", os.path.join(folder, project + ".vexa"), "--settings", settings)
                check(rc == 0, what + ": run succeeds " + err.strip()[-300:])
                asked, seen = requested(log, seen)
                check(sorted((x, y) for z, x, y in asked) == names and all(z == zoom for z, _, _ in asked),
                      what + ": the run asked for exactly the listed tiles (%d requests)" % len(asked))
                rc, out, err = cli("status", os.path.join(folder, project + ".vexa"), "--json")
                status = json.loads(out) if rc == 0 else {}
                check(status.get("tiles", {}).get("total") == len(names) and status["tiles"]["stored"] == len(names),
                      what + ": status counts the shape's tiles, all stored")
    finally:
        if server:
            server.terminate()
            server.wait(10)
        shutil.rmtree(d, ignore_errors=True)


main()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")

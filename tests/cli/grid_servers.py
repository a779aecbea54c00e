#!/usr/bin/python3
# Sources in grids other than Web Mercator, against real servers on 127.0.0.1: MapServer's
# WMS over a raster made here (EPSG:4326, 3395, 32651, 3826, 3857), behind MapProxy's WMTS
# (RESTful and KVP) and WMS in a geographic grid of two tiles at level 0, World Mercator, UTM
# 51N, TWD97 TM2, a grid of 512-pixel tiles and today's Web Mercator as the baseline. First
# the servers and GDAL's own reading of them are checked against the grids as defined here
# (the references); then each source is added from its description, downloaded at two
# levels, combined to GeoTIFF and GeoPackage and compared with the references: same CRS,
# georeference within a tenth of a pixel, pixels within JPEG noise. Controls: the same tiles
# read as Web Mercator must fail; a description whose geographic corner is latitude first
# and one in CRS84 (longitude first) give the same tiles. Then the projects in the geographic
# grid, World Mercator and TWD97 are combined into Web Mercator MBTiles and PMTiles and
# compared with GDAL's route (web_tile_sets.py), read by the npm readers and GDAL, and
# served by the tile service's XYZ route.
# Usage: grid_servers.py BIN_DIR [READERS_DIR]. Exit 77 (skipped) only when the servers are
# not installed.
import math, os, re, shutil, subprocess, sys, tempfile, urllib.request
import xml.etree.ElementTree as ET

BIN = sys.argv[1]
# The npm readers the build installs (scripts/readers.sh).
READERS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(BIN, "..", "tests", "readers")
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
NEEDED = ["/usr/bin/mapserv", "/usr/bin/mapproxy-util", "/usr/bin/gdalwarp"]
missing = [p for p in NEEDED if not os.path.exists(p)]
if missing:
    print("skipped: install cgi-mapserver, mapproxy and gdal-bin (scripts/packages.txt); missing " + ", ".join(missing))
    sys.exit(77)
import numpy as np
from osgeo import gdal, osr
from map_servers import check, failures, free_port, make_raster, serve_mapserver, start, stop, wait_for
import map_servers
from web_tile_sets import check_project_set, check_resamplings, check_web_sets

# Inside the raster, its edges away from the tiles' edges at every level used.
AREA = (121.45, 121.55, 25.06, 25.00)  # left, right, top, bottom
SYSTEMS = ["EPSG:4326", "EPSG:3395", "EPSG:32651", "EPSG:3826", "EPSG:3857"]
MERCATOR_HALF = 20037508.342789244

# The grids MapProxy serves, defined once here: what its description must say, what GDAL must
# read from it, and where the product's tiles must land. res: units per pixel of each level;
# origin: the top-left corner, easting first; levels: the two downloaded.
GRIDS = {
    "crs84quad": dict(crs="EPSG:4326", origin=(-180.0, 90.0), bbox=(-180, -90, 180, 90), tile=256,
                      res=[0.703125 / 2 ** i for i in range(16)], levels=(11, 12)),
    "worldmercator": dict(crs="EPSG:3395", origin=(-MERCATOR_HALF, MERCATOR_HALF),
                          bbox=(-MERCATOR_HALF, -MERCATOR_HALF, MERCATOR_HALF, MERCATOR_HALF), tile=256,
                          res=[2 * MERCATOR_HALF / 256 / 2 ** i for i in range(19)], levels=(12, 13)),
    "utm51": dict(crs="EPSG:32651", origin=(-200000.0, 3500000.0), bbox=(-200000, 2000000, 800000, 3500000), tile=256,
                  res=[4000, 2000, 1000, 500, 250, 100, 50, 25, 10], levels=(7, 8)),
    # Resolutions of round scale denominators at 96 dpi, as national services often publish.
    "twd97": dict(crs="EPSG:3826", origin=(0.0, 2900000.0), bbox=(0, 2400000, 800000, 2900000), tile=256,
                  res=[s * 0.0254 / 96 for s in (8000000, 4000000, 2000000, 1000000, 500000, 250000, 125000, 64000, 32000)],
                  levels=(6, 7)),
    # Today's grid, the baseline: its sources and projects keep no grid keys at all.
    "webmercator": dict(crs="EPSG:3857", origin=(-MERCATOR_HALF, MERCATOR_HALF),
                        bbox=(-MERCATOR_HALF, -MERCATOR_HALF, MERCATOR_HALF, MERCATOR_HALF), tile=256,
                        res=[2 * MERCATOR_HALF / 256 / 2 ** i for i in range(20)], levels=(13, 14)),
    "mercator512": dict(crs="EPSG:3857", origin=(-MERCATOR_HALF, MERCATOR_HALF),
                        bbox=(-MERCATOR_HALF, -MERCATOR_HALF, MERCATOR_HALF, MERCATOR_HALF), tile=512,
                        res=[2 * MERCATOR_HALF / 512 / 2 ** i for i in range(19)], levels=(12, 13)),
}
# The projects combined into Web Mercator tile sets: a geographic, a world and a national
# projected grid, each at its finer level.
WEB_SETS = ["crs84quad-rest", "worldmercator-rest", "twd97-rest"]


def srs_of(code):
    s = osr.SpatialReference()
    s.SetFromUserInput(code)
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s


def north_first(code):
    s = osr.SpatialReference()
    s.SetFromUserInput(code)
    return bool(s.EPSGTreatsAsLatLong() or s.EPSGTreatsAsNorthingEasting())


def area_in(crs):
    """The area's outline in crs, its edges densified (they curve in a projected grid)."""
    left, right, top, bottom = AREA
    t = osr.CoordinateTransformation(srs_of("EPSG:4326"), srs_of(crs))
    n = 50
    pts = [(left + (right - left) * i / n, bottom) for i in range(n + 1)] + \
          [(right, bottom + (top - bottom) * i / n) for i in range(n + 1)] + \
          [(right - (right - left) * i / n, top) for i in range(n + 1)] + \
          [(left, top - (top - bottom) * i / n) for i in range(n + 1)]
    return [t.TransformPoint(x, y)[:2] for x, y in pts]


def tile_extent(grid, level):
    """The whole tiles the area touches at level: (columns, rows from the top, box, cell)."""
    cell = grid["res"][level]
    span = cell * grid["tile"]
    xs, ys = zip(*area_in(grid["crs"]))
    left, top = grid["origins"][level] if grid.get("origins") else grid["origin"]
    c0, c1 = math.floor((min(xs) - left) / span), math.floor((max(xs) - left) / span)
    r0, r1 = math.floor((top - max(ys)) / span), math.floor((top - min(ys)) / span)
    box = (left + c0 * span, top - (r1 + 1) * span, left + (c1 + 1) * span, top - r0 * span)
    return (c0, c1), (r0, r1), box, cell


def touched_tiles(grid, level):
    """The tiles of tile_extent(grid, level) whose squares share some area with the area's
    outline, as (row, column) counted from the extent's top-left tile (OGR's geometry)."""
    from osgeo import ogr
    (c0, c1), (r0, r1), box, cell = tile_extent(grid, level)
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in area_in(grid["crs"]):
        ring.AddPoint_2D(x, y)
    ring.CloseRings()
    area = ogr.Geometry(ogr.wkbPolygon)
    area.AddGeometry(ring)
    span = cell * grid["tile"]
    touched = set()
    for r in range(r1 - r0 + 1):
        for c in range(c1 - c0 + 1):
            x0, y1 = box[0] + c * span, box[3] - r * span
            square = ogr.CreateGeometryFromWkt(f"POLYGON(({x0} {y1 - span},{x0 + span} {y1 - span},{x0 + span} {y1},"
                                               f"{x0} {y1},{x0} {y1 - span}))")
            if square.Intersection(area).GetArea() > 0:
                touched.add((r, c))
    return touched


def raster_footprint(path, like):
    """Where the raster lies in the picture like (a GDAL dataset), away from its edges."""
    gt = like.GetGeoTransform()
    w, h = like.RasterXSize, like.RasterYSize
    ds = gdal.Warp("", path, format="MEM", dstSRS=like.GetProjection(), width=w, height=h,
                   outputBounds=(gt[0], gt[3] + h * gt[5], gt[0] + w * gt[1], gt[3]), dstAlpha=True)
    inside = ds.GetRasterBand(4).ReadAsArray() == 255
    m = 4
    inside[:m, :] = inside[-m:, :] = inside[:, :m] = inside[:, -m:] = False
    return inside & np.roll(inside, m, 0) & np.roll(inside, -m, 0) & np.roll(inside, m, 1) & np.roll(inside, -m, 1)


def compare(got_path, ref_path, raster, tiles=None):
    """How a picture (GeoTIFF, GeoPackage) stands against a reference of the same grid: the
    CRS the same, its georeference on the reference's pixels within 0.1 pixel, the whole
    reference's extent in it, its pixels within JPEG noise where the raster lies. tiles:
    (tile size, the (row, column) of the reference's tiles the picture must hold and no
    other), a picture's missing tiles being transparent. Returns (passed, what it found);
    "within": the picture holds no more than the reference."""
    got, ref = gdal.Open(got_path), gdal.Open(ref_path)
    found = {}
    found["crs"] = same_crs(got.GetSpatialRef(), ref.GetSpatialRef())
    g, r = got.GetGeoTransform(), ref.GetGeoTransform()
    cell = abs(r[1])
    # Where the picture starts on the reference's pixels, and how far it drifts across it.
    col, row = (g[0] - r[0]) / r[1], (g[3] - r[3]) / r[5]
    drift = max(abs(g[1] - r[1]) * got.RasterXSize, abs(g[5] - r[5]) * got.RasterYSize) / cell
    off = max(abs(col - round(col)), abs(row - round(row)), drift, abs(g[2]) / cell, abs(g[4]) / cell)
    found["georef_px"] = round(off, 4)
    col, row = int(round(col)), int(round(row))
    found["within"] = col >= 0 and row >= 0 and col + got.RasterXSize <= ref.RasterXSize \
        and row + got.RasterYSize <= ref.RasterYSize
    # The part both cover, in the reference's pixels.
    x0, y0 = max(0, col), max(0, row)
    x1, y1 = min(ref.RasterXSize, col + got.RasterXSize), min(ref.RasterYSize, row + got.RasterYSize)
    found["covers"] = (x0, y0, x1, y1) == (0, 0, ref.RasterXSize, ref.RasterYSize)
    found["mean"], found["off48"], found["pixels"] = None, None, 0
    if x1 > x0 and y1 > y0 and got.RasterCount >= 3:
        w, h = x1 - x0, y1 - y0
        pic = np.stack([got.GetRasterBand(i + 1).ReadAsArray(x0 - col, y0 - row, w, h).astype(np.int32) for i in range(3)])
        win = np.stack([ref.GetRasterBand(i + 1).ReadAsArray(x0, y0, w, h).astype(np.int32) for i in range(3)])
        mask = raster_footprint(raster, ref)[y0:y1, x0:x1]
        if tiles is not None and found["covers"]:
            size, wanted = tiles
            shown = got.GetRasterBand(1).GetMaskBand().ReadAsArray(x0 - col, y0 - row, w, h) > 0
            held = {(r, c) for r in range(h // size) for c in range(w // size)
                    if shown[r * size:(r + 1) * size, c * size:(c + 1) * size].any()}
            found["tiles"] = "as wanted" if held == wanted else \
                f"missing {sorted(wanted - held)}, not wanted {sorted(held - wanted)}"
            wanted_mask = np.zeros_like(mask)
            for r, c in wanted:
                wanted_mask[r * size:(r + 1) * size, c * size:(c + 1) * size] = True
            mask &= wanted_mask
        found["pixels"] = int(mask.sum())
        if mask.sum() > 0:
            diff = np.abs(pic - win)[:, mask]
            found["mean"] = [round(float(m), 2) for m in diff.mean(axis=1)]
            found["off48"] = round(float((diff > 48).any(axis=0).mean()) * 100, 3)
            # The checkerboard's edges place the pixels: the best fit must be where they are.
            fits = [(float(np.abs(np.roll(pic[2], (dy, dx), (0, 1)) - win[2])[mask].mean()), (dx, dy))
                    for dy in range(-2, 3) for dx in range(-2, 3)]
            found["shift"] = min(fits)[1]
    ok = (found["crs"] and off <= 0.1 and found["covers"] and found["mean"] is not None and found["pixels"] > 2000
          and max(found["mean"]) <= 8 and found["off48"] <= 1 and found["shift"] == (0, 0)
          and found.get("tiles", "as wanted") == "as wanted")
    return ok, found


def write_mapproxy(work, p_cgi):
    lines = []
    for name, g in GRIDS.items():
        lines.append(f"  {name}:\n    srs: '{g['crs']}'\n    bbox: [{', '.join(repr(float(v)) for v in g['bbox'])}]\n"
                     f"    bbox_srs: '{g['crs']}'\n    origin: 'ul'\n    tile_size: [{g['tile']}, {g['tile']}]\n"
                     f"    res: [{', '.join(repr(float(v)) for v in g['res'])}]\n")
    with open(os.path.join(work, "mapproxy.yaml"), "w") as f:
        f.write(f'''services:
  wms:
    srs: [{', '.join("'" + s + "'" for s in SYSTEMS)}]
    versions: ['1.3.0']
    md: {{title: Relief proxy}}
  wmts:
    restful: true
    kvp: true
    md: {{title: Relief tiles}}
layers:
  - name: relief
    title: Relief
    sources: [relief_cache]
caches:
  relief_cache:
    grids: [{', '.join(GRIDS)}]
    sources: [relief_wms]
    format: image/png
    # Nothing kept: MapProxy names its tile folders by CRS, which two grids here share.
    disable_storage: true
    meta_size: [1, 1]
    meta_buffer: 0
sources:
  relief_wms:
    type: wms
    req:
      url: http://127.0.0.1:{p_cgi}/cgi-bin/mapserv?
      layers: relief
    supported_srs: [{', '.join("'" + s + "'" for s in SYSTEMS)}]
grids:
{''.join(lines)}globals:
  cache:
    base_dir: {work}/cache
    lock_dir: {work}/cache/locks
''')


OWS = "{http://www.opengis.net/ows/1.1}"
WMTS = "{http://www.opengis.net/wmts/1.0}"


def read_matrix_sets(xml_text):
    """The description's tile matrix sets: id -> (CRS as written, [(id, scale, corner as
    written, tile width, matrix width, matrix height)])."""
    root = ET.fromstring(xml_text)
    sets = {}
    for s in root.iter(WMTS + "TileMatrixSet"):
        ident = s.find(OWS + "Identifier")
        crs = s.find(OWS + "SupportedCRS")
        if ident is None or crs is None:
            continue  # a layer's link to a set, not the set
        levels = []
        for m in s.findall(WMTS + "TileMatrix"):
            corner = [float(v) for v in m.find(WMTS + "TopLeftCorner").text.split()]
            levels.append((m.find(OWS + "Identifier").text, float(m.find(WMTS + "ScaleDenominator").text), corner,
                           int(m.find(WMTS + "TileWidth").text), int(m.find(WMTS + "MatrixWidth").text),
                           int(m.find(WMTS + "MatrixHeight").text)))
        sets[ident.text] = (crs.text, levels)
    return sets


def metres_per_unit(crs):
    return 2 * math.pi * 6378137 / 360 if srs_of(crs).IsGeographic() else 1.0


def check_description(xml_text, where):
    """The description says what each grid defined here is, its corners in the CRS's axis order."""
    sets = read_matrix_sets(xml_text)
    for name, g in GRIDS.items():
        if not check(name in sets, f"{where}: matrix set {name} described"):
            continue
        crs, levels = sets[name]
        code = re.sub(r"^urn:ogc:def:crs:EPSG:[0-9.]*:", "EPSG:", crs)
        check(code == g["crs"], f"{where} {name}: CRS {crs}")
        first = levels[0]
        corner = first[2][::-1] if north_first(g["crs"]) else first[2]
        res = first[1] * 0.00028 / metres_per_unit(g["crs"])
        span = abs(g["origin"][0]) + abs(g["origin"][1]) + 1
        check(len(levels) == len(g["res"]) and abs(corner[0] - g["origin"][0]) < 1e-9 * span
              and abs(corner[1] - g["origin"][1]) < 1e-9 * span and abs(res / g["res"][0] - 1) < 1e-9
              and first[3] == g["tile"],
              f"{where} {name}: {len(levels)} levels, first {first[0]} corner {first[2]} (read as {corner}), "
              f"cell {res:.10g}, tiles of {first[3]}")
        if name == "crs84quad":
            check((first[4], first[5]) == (2, 1), f"{where} {name}: 2x1 tiles at level 0 ({first[4]}x{first[5]})")
    return sets


def geographic_variant(doc, crs, swap):
    """The description with its geographic set's CRS written as crs, its corners swapped when
    swap (CRS84 is longitude first)."""
    def edit(m):
        block = m.group(0)
        if "<ows:Identifier>crs84quad</ows:Identifier>" not in block:
            return block
        block = re.sub(r"<ows:SupportedCRS>[^<]*</ows:SupportedCRS>", f"<ows:SupportedCRS>{crs}</ows:SupportedCRS>", block)
        if swap:
            block = re.sub(r"<TopLeftCorner>(\S+) (\S+)</TopLeftCorner>", r"<TopLeftCorner>\2 \1</TopLeftCorner>", block)
        return block
    return re.sub(r"<TileMatrixSet>.*?</TileMatrixSet>", edit, doc, flags=re.S)


def wmts_reference(rest_caps, name, level_id, box, cell, out):
    """GDAL's WMTS driver on MapProxy's description, the tiles of box at their own resolution."""
    src = gdal.Open(f"WMTS:{rest_caps},layer=relief,tilematrixset={name},tilematrix={level_id}")
    gdal.Translate(out, src, projWin=[box[0], box[3], box[2], box[1]], xRes=cell, yRes=cell, bandList=[1, 2, 3])
    return out


def wms_reference(wms_url, crs, box, cell, tile, out):
    """GDAL's WMS driver asking MapServer for box in crs, one GetMap per tile."""
    w, h = int(round((box[2] - box[0]) / cell)), int(round((box[3] - box[1]) / cell))
    order = "<BBoxOrder>yxYX</BBoxOrder>" if north_first(crs) else ""
    xml = f'''<GDAL_WMS><Service name="WMS"><Version>1.3.0</Version><ServerUrl>{wms_url}</ServerUrl>
<CRS>{crs}</CRS><ImageFormat>image/png</ImageFormat><Layers>relief</Layers>{order}</Service>
<DataWindow><UpperLeftX>{box[0]!r}</UpperLeftX><UpperLeftY>{box[3]!r}</UpperLeftY><LowerRightX>{box[2]!r}</LowerRightX>
<LowerRightY>{box[1]!r}</LowerRightY><SizeX>{w}</SizeX><SizeY>{h}</SizeY></DataWindow>
<Projection>{crs}</Projection><BandsCount>3</BandsCount><BlockSizeX>{tile}</BlockSizeX><BlockSizeY>{tile}</BlockSizeY>
<Cache/></GDAL_WMS>'''
    xml = xml.replace("<Cache/>", "")
    gdal.Translate(out, xml)
    return out


def raster_reference(raster, crs, box, cell, out):
    """gdalwarp of the raster itself to the same extent and resolution."""
    gdal.Warp(out, raster, dstSRS=crs, outputBounds=box, xRes=cell, yRes=cell, resampleAlg="bilinear")
    return out


def cli(*args):
    return map_servers.cli(BIN, *args)


# The well-known sets a source may name alone (Grid=...), as their standard defines them.
WELL_KNOWN = {"WorldCRS84Quad": "crs84quad", "WorldMercatorWGS84Quad": "worldmercator"}


def grid_of_section(ini_path, name):
    """The grid the keys of the source name in sources.ini (or a project's [SOURCE]) define,
    as this test writes grids
    (origin of the first level; origins, one per level); None when it has no grid key, a
    dict of its keys alone when they cannot be read."""
    sections = []
    with open(ini_path, encoding="utf-8-sig", errors="replace") as f:
        for line in f.read().splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                sections.append({})
            elif sections and "=" in line:
                key, value = line.split("=", 1)
                sections[-1].setdefault(key.strip(), value.strip())
    for keys in sections:
        if keys.get("Name") != name:
            continue
        if "GridCrs" not in keys and keys.get("Grid") in WELL_KNOWN:
            return dict(GRIDS[WELL_KNOWN[keys["Grid"]]], keys=keys)
        if "GridCrs" not in keys:
            return dict(keys=keys) if "Grid" in keys else None
        try:
            crs = keys["GridCrs"]
            tile = int(keys.get("GridTileSize", "256").split("x")[0])
            origins = [tuple(float(v) for v in o.split(",")) for o in keys["GridOrigin"].split(";")]
            if "GridResolutions" in keys:
                res = [float(v) for v in keys["GridResolutions"].split(",")]
            else:
                res = [float(v) * 0.00028 / metres_per_unit(crs) for v in keys["GridScales"].split(",")]
        except (KeyError, ValueError):
            return dict(keys=keys)
        return dict(crs=crs, origin=origins[0], origins=origins if len(origins) > 1 else None, res=res, tile=tile, keys=keys)
    return None


def grid_keys(grid):
    """The Grid... keys of what grid_of_section found (None for none)."""
    return grid and {k: v for k, v in grid["keys"].items() if k.startswith("Grid")}


def same_crs(a, b):
    # A raster's georeference is easting first whatever order its geographic CRS defines.
    return bool(a is not None and b is not None and a.IsSame(b, ["CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS",
                                                                 "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES"]))


def tiles_of(folder):
    """A project's tiles: file name -> bytes."""
    found = {}
    for top, _, files in os.walk(folder):
        for f in files:
            if re.fullmatch(r"\d+_\d+\.(jpg|png)", f):
                with open(os.path.join(top, f), "rb") as fh:
                    found[os.path.relpath(os.path.join(top, f), folder)] = fh.read()
    return found


def combine(project, out):
    r = subprocess.run([os.path.join(BIN, "combine"), project, out, "--force"], capture_output=True, text=True, timeout=600)
    return r.returncode == 0, r.stderr.strip().splitlines()[-1:]


def read_as_web_mercator(tif, out):
    """The same pixels and numbers, the CRS said to be Web Mercator: tiles of a World Mercator
    grid taken for Web Mercator ones of the same indices."""
    gdal.Translate(out, tif, outputSRS="EPSG:3857", bandList=[1, 2, 3])
    return out


def against_raster(tif, raster, work):
    """The picture against the raster warped to the picture's own CRS, extent and cells."""
    ds = gdal.Open(tif)
    gt = ds.GetGeoTransform()
    box = (gt[0], gt[3] + ds.RasterYSize * gt[5], gt[0] + ds.RasterXSize * gt[1], gt[3])
    ref = raster_reference(raster, ds.GetProjection(), box, gt[1], tif + ".raster.tif")
    return compare(tif, ref, raster)


def layer_bounds(wms_doc, crs):
    """The layer's bounds in crs, easting first: its geographic box, edges densified."""
    m = re.search(r"<Name>relief</Name>.*?<EX_GeographicBoundingBox>(.*?)</EX_GeographicBoundingBox>", wms_doc, re.S)
    if not m:
        return None
    v = {k: float(re.search(rf"<{k}>([^<]+)</{k}>", m.group(1)).group(1))
         for k in ("westBoundLongitude", "eastBoundLongitude", "southBoundLatitude", "northBoundLatitude")}
    w, e, so, n = v["westBoundLongitude"], v["eastBoundLongitude"], v["southBoundLatitude"], v["northBoundLatitude"]
    t = osr.CoordinateTransformation(srs_of("EPSG:4326"), srs_of(crs))
    pts = [t.TransformPoint(w + (e - w) * i / 20, so + (n - so) * j / 20)[:2] for i in range(21) for j in (0, 20)] + \
          [t.TransformPoint(x, so + (n - so) * j / 20)[:2] for x in (w, e) for j in range(21)]
    xs, ys = zip(*pts)
    return (min(xs), min(ys), max(xs), max(ys))


def check_product(work, raster, refs, rest_caps, kvp_caps, wms_caps, wms_url, urn_caps, crs84_caps, wms_doc):
    settings = os.path.join(work, "config.ini")
    open(settings, "w").close()
    # name -> (grid defined here or None for one the product derives, arguments of source add)
    sources = {}
    for name, g in GRIDS.items():
        sources[name + "-rest"] = (name, ["--from", rest_caps, "--layer", "relief", "--matrix-set", name])
        sources[name + "-kvp"] = (name, ["--from", kvp_caps, "--layer", "relief", "--matrix-set", name])
        if g["tile"] == 256:
            # The WMS's grid is the well-known set of its CRS where there is one, otherwise
            # derived from the layer's bounds.
            known = name if name in ("crs84quad", "worldmercator", "webmercator") else None
            sources[name + "-wms"] = (known, ["--from", wms_caps, "--layer", "relief", "--crs", g["crs"]])
    # The descriptions of the axis-order trap each in a settings file of its own: the same
    # tile address as crs84quad-rest, which a project finds its source by.
    settings_of = {}
    for form, url in (("urn", urn_caps), ("crs84", crs84_caps)):
        sources["trap-" + form] = ("crs84quad", ["--from", url, "--layer", "relief", "--matrix-set", "crs84quad"])
        os.makedirs(os.path.join(work, "trap-" + form))
        settings_of["trap-" + form] = os.path.join(work, "trap-" + form, "config.ini")
        open(settings_of["trap-" + form], "w").close()
    added = {}
    for name, (known, args) in sources.items():
        code, out, err = cli("source", "add", "--settings", settings_of.get(name, settings), *args, "--name", name)
        if check(code == 0 and out.startswith("已加入圖源 " + name + ": "), f"source add {name}: {out.strip()} {err.strip()[:300]}"):
            added[name] = known
    lines = {}
    for each in set(settings_of.values()) | {settings}:
        code, listing, err = cli("source", "list", "--settings", each)
        check(code == 0, f"source list: {err.strip()}")
        lines.update({l.split("\t")[0]: l for l in listing.splitlines()})
    # The list names each source's grid: its system, and its tile size when not 256.
    for name in added:
        g = GRIDS[sources[name][0] or name[:-len("-wms")]]
        if g["crs"] == "EPSG:3857" and g["tile"] == 256:
            continue
        codes = ("EPSG:4326", "OGC:CRS84", "CRS:84") if g["crs"] == "EPSG:4326" else (g["crs"],)
        fields = lines.get(name, "").split("\t")
        said = " ".join(fields[:1] + fields[2:]).replace(name, "")  # not its name or address
        check(any(c in said for c in codes) and (g["tile"] == 256 or str(g["tile"]) in said),
              f"source list shows the grid of {name}: {fields}")

    pictures, projects = {}, {}
    for name, known in added.items():
        here = settings_of.get(name, settings)
        sources_ini = os.path.join(os.path.dirname(here), "sources.ini")
        grid = grid_of_section(sources_ini, name) if os.path.exists(sources_ini) else None
        folder = os.path.join(os.path.dirname(here), "projects")
        os.makedirs(folder, exist_ok=True)
        if known == "webmercator":
            g, levels = GRIDS[known], GRIDS[known]["levels"]
            if not check(grid is None, f"{name}: sources.ini keeps no grid keys for Web Mercator: {grid and grid.get('keys')}"):
                continue
        elif known is not None:
            g = GRIDS[known]
            levels = g["levels"] if not name.startswith("trap-") else g["levels"][-1:]
            if not check(grid is not None and "res" in grid and same_crs(srs_of(grid["crs"]), srs_of(g["crs"]))
                         and abs(grid["res"][0] / g["res"][0] - 1) < 1e-9 and grid["tile"] == g["tile"]
                         and abs(grid["origin"][0] - g["origin"][0]) < 1e-6 * (1 + abs(g["origin"][0]))
                         and abs(grid["origin"][1] - g["origin"][1]) < 1e-6 * (1 + abs(g["origin"][1])),
                         f"{name}: sources.ini keeps the grid {known}: {grid and grid.get('keys')}"):
                continue
        else:
            # A grid of the layer's bounds: level 0 one square tile at their top-left corner,
            # as wide as the larger of their width and height, each level halving the cell;
            # the two levels downloaded are those nearest the WMTS grid's.
            base = GRIDS[name[:-len("-wms")]]
            bounds = layer_bounds(wms_doc, base["crs"])
            if not check(grid is not None and "res" in grid and same_crs(srs_of(grid["crs"]), srs_of(base["crs"])),
                         f"{name}: sources.ini keeps a grid in {base['crs']}: {grid and grid.get('keys')}"):
                continue
            g = grid
            halving = all(abs(g["res"][i + 1] * 2 / g["res"][i] - 1) < 1e-9 for i in range(len(g["res"]) - 1))
            side = bounds and max(bounds[2] - bounds[0], bounds[3] - bounds[1])
            covers = bounds is not None and abs(g["origin"][0] - bounds[0]) < 1 and abs(g["origin"][1] - bounds[3]) < 1 \
                and abs(g["res"][0] * g["tile"] / side - 1) < 1e-3
            check(halving and covers, f"{name}: level 0 one square tile at the top-left of the layer's bounds {bounds}, each level halving "
                                      f"the cell: origin {g['origin']}, cells {g['res'][:4]}...")
            want = [base["res"][l] for l in base["levels"]]
            levels = tuple(min(range(len(g["res"])), key=lambda i: abs(math.log(g["res"][i] / w))) for w in want)
        lo, hi = min(levels), max(levels)
        zoom = str(lo) if lo == hi else f"{lo}-{hi}"
        code, out, err = cli("new", "--settings", here, "--source", name, "--area", ",".join(str(v) for v in AREA),
                             "--zoom", zoom, "--threads", "2", "--folder", folder, "--name", name)
        if not check(code == 0, f"new {name} at levels {zoom}: {err.strip()}"):
            continue
        # The area lies inside every source's bounds (the layer's, or the whole grid).
        check("之外" not in err, f"new {name}: no warning that the area is outside the source's bounds: {err.strip()}")
        whole = os.path.join(folder, name + (".vexa" if lo == hi else ".vexaset"))
        code, out, err = cli("run", "--settings", here, whole)
        if not check(code == 0, f"run {name} (exit {code}): {err.strip().splitlines()[-1:]}"):
            continue
        for level in levels:
            project = os.path.join(folder, name + (".vexa" if lo == hi else f"_z{level}.vexa"))
            # The project keeps its source's grid keys (none for Web Mercator, as before).
            kept = grid_keys(grid_of_section(project, name)) if os.path.exists(project) else "no project file"
            check(kept == grid_keys(grid), f"{name} level {level}: the project keeps the source's grid: {kept}")
            cols, rows, box, cell = tile_extent(g, level)
            if known is not None and (known, level) in refs:
                ref = refs[(known, level)]
            else:
                ref = wms_reference(wms_url, g["crs"], box, cell, g["tile"],
                                    os.path.join(work, f"ref-{name}-{level}-wms.tif"))
            ref_ds = gdal.Open(ref)
            for ext in ("tif", "gpkg"):
                out = os.path.join(folder, f"{name}-{level}.{ext}")
                ok, said = combine(project, out)
                if not check(ok, f"combine {name} level {level} to {ext}: {said}"):
                    continue
                ok, found = compare(out, ref, raster, (g["tile"], touched_tiles(g, level)))
                got = gdal.Open(out)
                same_size = (got.RasterXSize, got.RasterYSize) == (ref_ds.RasterXSize, ref_ds.RasterYSize)
                check(ok and same_size, f"{name} level {level} {ext} against GDAL's reading (columns {cols}, rows "
                                        f"{rows}, {got.RasterXSize}x{got.RasterYSize}): {found}")
                if ext == "tif":
                    pictures[(name, level)] = out
                    projects[(name, level)] = project

    # Control: the World Mercator tiles read as Web Mercator ones (as a program knowing one grid
    # would) are ~18 km off here: they must fail where the true reading passes.
    level = GRIDS["worldmercator"]["levels"][-1]
    tif = pictures.get(("worldmercator-rest", level))
    if check(tif is not None and ("worldmercator", level) in refs, "a World Mercator picture to read as Web Mercator"):
        wrong = read_as_web_mercator(tif, os.path.join(work, "as-web-mercator.tif"))
        ok, found = compare(wrong, refs[("worldmercator", level)], raster)
        check(not ok and not found["crs"], f"control: read as Web Mercator it fails against the reference: {found}")
        ok_true, found_true = against_raster(tif, raster, work)
        ok_wrong, found_wrong = against_raster(wrong, raster, work)
        check(ok_true, f"control: as World Mercator its pixels are where the raster is: {found_true}")
        # Read as Web Mercator the picture lies south of the raster: little or none of the
        # raster under it, and what there is does not match.
        elsewhere = found_wrong.get("pixels", 0) < found_true.get("pixels", 0) / 2 or \
            (found_wrong["mean"] is not None and max(found_wrong["mean"]) > 8)
        check(not ok_wrong and elsewhere, f"control: as Web Mercator its pixels are not: {found_wrong}")

    # The geographic set's corner latitude first (as MapProxy writes it, and as a URN) and
    # longitude first (CRS84): the same tiles, the same picture.
    level = GRIDS["crs84quad"]["levels"][-1]
    rest = tiles_of(os.path.join(work, "projects", f"crs84quad-rest_z{level}"))
    for form in ("urn", "crs84"):
        name = "trap-" + form
        if name not in added:
            continue
        tiles = tiles_of(os.path.join(work, name, "projects", name))
        check(len(rest) > 0 and tiles == rest, f"{name}: the same tiles as MapProxy's own description "
                                               f"({len(tiles)} and {len(rest)} files, {sorted(tiles)[:3]})")
        if (name, level) in pictures and ("crs84quad-rest", level) in pictures:
            a, b = gdal.Open(pictures[(name, level)]), gdal.Open(pictures[("crs84quad-rest", level)])
            check(a.GetGeoTransform() == b.GetGeoTransform() and same_crs(a.GetSpatialRef(), b.GetSpatialRef()),
                  f"{name}: the same georeference {a.GetGeoTransform()}")

    cases = []
    for name in WEB_SETS:
        level = GRIDS[name[:-len("-rest")]]["levels"][-1]
        if check((name, level) in projects, f"{name} level {level}: a project and its GeoTIFF to make Web Mercator tiles of"):
            cases.append((f"{name}-{level}", projects[(name, level)], pictures[(name, level)]))
    check_web_sets(BIN, READERS, work, cases)
    # The other resamplings a user may pick, on the national grid.
    if cases:
        check_resamplings(BIN, work, cases[-1], ["nearest", "cubic", "lanczos", "average"])
    # The geographic set of two levels at once: each Web Mercator level from its own project.
    name, levels = WEB_SETS[0], GRIDS[WEB_SETS[0][:-len("-rest")]]["levels"]
    if check(all((name, l) in projects for l in levels), f"{name}: a project and its GeoTIFF at levels {levels}"):
        check_project_set(BIN, work, name + "-set", os.path.join(work, "projects", name + ".vexaset"),
                          [pictures[(name, l)] for l in levels])


def main():
    work = tempfile.mkdtemp(prefix="qv-grid-servers-")
    finished = False
    os.chmod(work, 0o755)  # Python's CGI server runs MapServer as nobody when the test runs as root
    servers = []
    try:
        # GDAL's WMS and WMTS drivers keep no tile on disk (by default under the current folder).
        gdal.SetConfigOption("GDAL_ENABLE_WMS_CACHE", "NO")
        gdal.SetConfigOption("GDAL_DEFAULT_WMS_CACHE_PATH", os.path.join(work, "gdal-cache"))
        raster = os.path.join(work, "relief.tif")
        make_raster(raster, square=100)
        p_cgi, p_proxy, p_docs = free_port(), free_port(), free_port()
        servers.append(serve_mapserver(work, p_cgi, raster, " ".join(SYSTEMS), layer_extent=True))
        write_mapproxy(work, p_cgi)
        servers.append(start(["/usr/bin/mapproxy-util", "serve-develop", "-b", f"127.0.0.1:{p_proxy}", "mapproxy.yaml"],
                             work, os.path.join(work, "mapproxy.log")))
        docs = os.path.join(work, "docs")
        os.makedirs(docs)
        servers.append(start(["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(p_docs)], docs,
                             os.path.join(work, "docs.log")))
        wms_url = f"http://127.0.0.1:{p_cgi}/cgi-bin/mapserv?"
        wms_caps = wms_url + "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities"
        rest_caps = f"http://127.0.0.1:{p_proxy}/wmts/1.0.0/WMTSCapabilities.xml"
        kvp_caps = f"http://127.0.0.1:{p_proxy}/service?SERVICE=WMTS&REQUEST=GetCapabilities"
        for url in (wms_caps, rest_caps, f"http://127.0.0.1:{p_docs}/"):
            if not wait_for(url):
                check(False, "server answers " + url)
                return

        # The servers: each grid described as defined here, in both of MapProxy's forms.
        with urllib.request.urlopen(rest_caps, timeout=30) as r:
            rest_doc = r.read().decode("utf-8")
        with urllib.request.urlopen(kvp_caps, timeout=30) as r:
            kvp_doc = r.read().decode("utf-8")
        sets = check_description(rest_doc, "RESTful description")
        check_description(kvp_doc, "KVP description")
        with urllib.request.urlopen(wms_caps, timeout=30) as r:
            wms_doc = r.read().decode("utf-8")
        with urllib.request.urlopen(f"http://127.0.0.1:{p_proxy}/service?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities",
                                    timeout=30) as r:
            proxy_wms_doc = r.read().decode("utf-8")
        for code in SYSTEMS:
            check(f"<CRS>{code}</CRS>" in wms_doc, f"MapServer's WMS offers {code}")
            check(f"<CRS>{code}</CRS>" in proxy_wms_doc, f"MapProxy's WMS offers {code}")
        # The geographic set as MapProxy writes it (EPSG:4326, latitude first), as a URN
        # (latitude first) and in CRS84 (longitude first), served from files here. GDAL 3.6
        # reads only the URN form latitude first, so its references come from that one.
        trap = {"urn": geographic_variant(rest_doc, "urn:ogc:def:crs:EPSG::4326", False),
                "crs84": geographic_variant(rest_doc, "urn:ogc:def:crs:OGC:1.3:CRS84", True)}
        for form, text in trap.items():
            check(text != rest_doc, f"the {form} description differs from MapProxy's")
            with open(os.path.join(docs, form + ".xml"), "w") as f:
                f.write(text)
        urn_caps = f"http://127.0.0.1:{p_docs}/urn.xml"
        crs84_caps = f"http://127.0.0.1:{p_docs}/crs84.xml"

        # The references: GDAL's WMTS driver on MapProxy, its WMS driver on MapServer and a warp
        # of the raster agree for the whole tiles around the area at each level.
        refs = {}
        for name, g in GRIDS.items():
            for level in g["levels"]:
                cols, rows, box, cell = tile_extent(g, level)
                level_id = sets[name][1][level][0] if name in sets else str(level)
                base = os.path.join(work, f"ref-{name}-{level}")
                try:
                    a = wmts_reference(urn_caps, name, level_id, box, cell, base + "-wmts.tif")
                    b = wms_reference(wms_url, g["crs"], box, cell, g["tile"], base + "-wms.tif")
                    c = raster_reference(raster, g["crs"], box, cell, base + "-raster.tif")
                except Exception as e:
                    check(False, f"reference {name} level {level}: {e}")
                    continue
                refs[(name, level)] = a
                for other, what in ((b, "MapServer's WMS"), (c, "the raster warped")):
                    ok, found = compare(a, other, raster)
                    check(ok, f"reference {name} level {level} (columns {cols}, rows {rows}): MapProxy's WMTS "
                              f"read by GDAL against {what}: {found}")
                if level == g["levels"][-1]:
                    # The comparison itself: the same pixels said to lie one pixel east fail.
                    moved = gdal.Translate(base + "-moved.tif", a)
                    gt = list(moved.GetGeoTransform())
                    moved.SetGeoTransform([gt[0] + gt[1]] + gt[1:])
                    moved = None
                    ok, found = compare(base + "-moved.tif", a, raster)
                    check(not ok and found["shift"] != (0, 0), f"reference {name} level {level}: one pixel off is "
                                                               f"caught: {found}")
                if name == "crs84quad":
                    d = wmts_reference(crs84_caps, name, level_id, box, cell, base + "-crs84.tif")
                    ok, found = compare(d, a, raster)
                    check(ok and found["georef_px"] == 0 and max(found["mean"]) == 0,
                          f"reference {name} level {level}: GDAL reads the CRS84 description as the URN one: {found}")

        check_product(work, raster, refs, rest_caps, kvp_caps, wms_caps, wms_url, urn_caps, crs84_caps, wms_doc)
        finished = True
    finally:
        stop(servers)
        if finished and not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("files kept in " + work)
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

# Web Mercator tile sets made from a project of another grid, against GDAL's own route on the
# same tiles: gdalwarp of the project's GeoTIFF into EPSG:3857 on the tiles' edges at the top
# level's resolution, gdaladdo for the levels below, cut into the same 256-pixel tiles.
# Pictures here are arrays (4, height, width) of red, green, blue and alpha (0..255).
import json, math, os, sqlite3, subprocess, types, uuid

import numpy as np
from osgeo import gdal, osr

WEB_HALF = 20037508.342789244
SIDE = 256


def web_cell(zoom):
    return 2 * WEB_HALF / SIDE / 2 ** zoom


def _srs(code_or_wkt):
    s = osr.SpatialReference()
    s.SetFromUserInput(code_or_wkt)
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s


def cell_in_web_mercator(crs, cell, place):
    """The geometric mean of the two sides, in Web Mercator metres, of a cell of the grid
    (crs, cell in its units) at place (longitude, latitude)."""
    to_grid = osr.CoordinateTransformation(_srs("EPSG:4326"), _srs(crs))
    to_web = osr.CoordinateTransformation(_srs(crs), _srs("EPSG:3857"))
    x, y = to_grid.TransformPoint(*place)[:2]
    w = [to_web.TransformPoint(x + dx * cell / 2, y)[:2] for dx in (-1, 1)]
    h = [to_web.TransformPoint(x, y + dy * cell / 2)[:2] for dy in (-1, 1)]
    return math.sqrt(math.dist(*w) * math.dist(*h))


def zoom_for(crs, cell, place):
    """The Web Mercator zoom whose cell is the nearest at or finer than the grid's cell there."""
    c = cell_in_web_mercator(crs, cell, place)
    return next(z for z in range(31) if web_cell(z) <= c * (1 + 1e-9))


def web_box_of(path):
    """The Web Mercator box of a raster's extent, its edges followed closely."""
    ds = gdal.Open(path)
    gt = ds.GetGeoTransform()
    x0, y1 = gt[0], gt[3]
    x1, y0 = x0 + gt[1] * ds.RasterXSize, y1 + gt[5] * ds.RasterYSize
    t = osr.CoordinateTransformation(_srs(ds.GetProjection()), _srs("EPSG:3857"))
    return t.TransformBounds(x0, y0, x1, y1, 50)


def tile_frame(path, lowest):
    """Columns and rows (from the north) of the lowest zoom's tiles around the raster with a
    tile's margin all round: the frame every level of GDAL's route is cut from."""
    left, bottom, right, top = web_box_of(path)
    span = web_cell(lowest) * SIDE
    c0, c1 = math.floor((left + WEB_HALF) / span) - 1, math.floor((right + WEB_HALF) / span) + 1
    r0, r1 = math.floor((WEB_HALF - top) / span) - 1, math.floor((WEB_HALF - bottom) / span) + 1
    return c0, c1, r0, r1


def rgba(ds):
    """A GDAL dataset's picture: grey as three bands, no alpha as opaque."""
    bands = [ds.GetRasterBand(i + 1).ReadAsArray().astype(np.int32) for i in range(min(ds.RasterCount, 4))]
    if len(bands) == 1:
        bands = bands * 3
    if len(bands) == 2:  # grey and alpha
        bands = [bands[0]] * 3 + [bands[1]]
    if len(bands) == 3:
        bands.append(np.full_like(bands[0], 255))
    return np.stack(bands)


def decode(data):
    """A tile's bytes (JPEG, PNG, WebP) as a picture; JPEG is opaque."""
    name = "/vsimem/tile-" + uuid.uuid4().hex
    gdal.FileFromMemBuffer(name, bytes(data))
    try:
        return rgba(gdal.Open(name))
    finally:
        gdal.Unlink(name)


def kind_of(data):
    if data[:3] == b"\xff\xd8\xff":
        return "jpg"
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return "png"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "webp"
    return "other"


def gdal_route(tif, top, lowest, resampling, out):
    """GDAL's route from the project's GeoTIFF: gdalwarp into EPSG:3857 at the top zoom's
    resolution over the frame (tile_frame), then gdaladdo (average) for each zoom down to
    lowest. Returns {zoom: (picture, first column, first row from the north)}."""
    c0, c1, r0, r1 = tile_frame(tif, lowest)
    span = web_cell(lowest) * SIDE
    box = (-WEB_HALF + c0 * span, WEB_HALF - (r1 + 1) * span, -WEB_HALF + (c1 + 1) * span, WEB_HALF - r0 * span)
    cell = web_cell(top)
    # The GeoTIFF framed by a transparent margin, its mask as alpha: where the data ends is
    # then a transparent edge, as in a tile set, not the raster's own border (which GDAL's
    # average kernel treats otherwise: it keeps a pixel whose footprint runs off the raster).
    ds = gdal.Open(tif)
    m = 16
    framed = out + ".framed.vrt"
    subprocess.run(["gdal_translate", "-q", "-of", "VRT", "-b", "1", "-b", "2", "-b", "3", "-b", "mask", "-colorinterp_4",
                    "alpha", "-srcwin", str(-m), str(-m), str(ds.RasterXSize + 2 * m), str(ds.RasterYSize + 2 * m), tif, framed],
                   check=True, capture_output=True)
    subprocess.run(["gdalwarp", "-q", "-overwrite", "-t_srs", "EPSG:3857", "-r", resampling, "-tr", repr(cell), repr(cell),
                    "-te"] + [repr(v) for v in box] + ["-dstalpha", "-co", "TILED=YES", framed, out], check=True,
                   capture_output=True)
    factors = [2 ** i for i in range(1, top - lowest + 1)]
    if factors:
        subprocess.run(["gdaladdo", "-q", "-r", "average", out] + [str(f) for f in factors], check=True, capture_output=True)
    ds = gdal.Open(out)
    levels = {top: (rgba(ds), c0 * 2 ** (top - lowest), r0 * 2 ** (top - lowest))}
    b = ds.GetRasterBand(1)
    for i in range(b.GetOverviewCount()):
        z = top - 1 - i
        ov = [ds.GetRasterBand(k + 1).GetOverview(i).ReadAsArray().astype(np.int32) for k in range(4)]
        levels[z] = (np.stack(ov), c0 * 2 ** (z - lowest), r0 * 2 ** (z - lowest))
    return levels


def mbtiles_tiles(path):
    """{(z, x, row from the north): bytes} of an MBTiles, and its metadata."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        tiles = {(z, x, (1 << z) - 1 - y): bytes(d)
                 for z, x, y, d in db.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles")}
        meta = dict(db.execute("SELECT name, value FROM metadata"))
    finally:
        db.close()
    return tiles, meta


def mosaic(pictures, zoom, frame):
    """The tiles of zoom ({(x, row from the north): picture}) on a frame (picture's shape,
    first column, first row), missing ones transparent; and the tiles lying outside it."""
    shape, c0, r0 = frame
    out = np.zeros(shape, np.int32)
    outside = []
    for (x, y), p in pictures.items():
        i, j = (y - r0) * SIDE, (x - c0) * SIDE
        if i < 0 or j < 0 or i + SIDE > shape[1] or j + SIDE > shape[2]:
            outside.append((zoom, x, y))
            continue
        out[:, i:i + SIDE, j:j + SIDE] = p
    return out, outside


def _grow(mask, n=1):
    """mask widened by n pixels each way (a square neighbourhood)."""
    out = mask.copy()
    for _ in range(n):
        m = out.copy()
        m[1:, :] |= out[:-1, :]
        m[:-1, :] |= out[1:, :]
        out = m.copy()
        out[:, 1:] |= m[:, :-1]
        out[:, :-1] |= m[:, 1:]
    return out


def compare_level(ours, ref, mean_limit, reach=1):
    """Our level against GDAL's (two pictures of the same frame): the mean difference per
    band at most mean_limit and at most 1 % of pixels off by more than 48 where both are
    opaque; the best fit of the checkerboard (blue) within two pixels at no shift; and
    transparent where GDAL's route has no data and the other way round, but for the pixels
    within reach (pixels) of GDAL's edge. Returns (passed, what it found)."""
    found = {}
    # Only the part where either shows something, and a margin, need looking at.
    rows, cols = np.nonzero((ref[3] > 0) | (ours[3] > 0))
    if len(rows):
        m = 8
        y0, y1, x0, x1 = max(rows.min() - m, 0), rows.max() + m + 1, max(cols.min() - m, 0), cols.max() + m + 1
        ours, ref = ours[:, y0:y1, x0:x1], ref[:, y0:y1, x0:x1]
    ref_clear, our_clear = ref[3] == 0, ours[3] == 0
    edge = _grow(_grow(ref_clear) & _grow(~ref_clear), reach - 1)  # either side of GDAL's edge
    wrong = (ref_clear != our_clear) & ~edge
    found["clear_where_data"] = int((our_clear & ~ref_clear & ~edge).sum())
    found["data_where_clear"] = int((~our_clear & ref_clear & ~edge).sum())
    near = _grow(edge, 1)
    both = (ref[3] == 255) & (ours[3] == 255) & ~near
    found["pixels"] = int(both.sum())
    if found["pixels"] == 0:
        return False, found
    diff = np.abs(ours[:3] - ref[:3])[:, both]
    found["mean"] = [round(float(m), 2) for m in diff.mean(axis=1)]
    found["off48"] = round(float((diff > 48).any(axis=0).mean()) * 100, 3)
    core = ~_grow(~both, 2)
    fits = [(float(np.abs(np.roll(ours[2], (dy, dx), (0, 1)) - ref[2])[core].mean()), (dx, dy))
            for dy in range(-2, 3) for dx in range(-2, 3)]
    found["shift"] = min(fits)[1]
    ok = (not wrong.any() and max(found["mean"]) <= mean_limit and found["off48"] <= 1 and found["shift"] == (0, 0)
          and found["pixels"] > 2000)
    return ok, found


def node_reader(readers, script, path, places, into):
    """An npm reader (tests/combine/readers) on a file: its header or info line parsed, and
    {place "z/x/y": bytes or None} of the tiles it read (written into the folder into)."""
    os.makedirs(into, exist_ok=True)
    r = subprocess.run(["node", os.path.join(readers, script), path] + places, capture_output=True, text=True,
                       timeout=120, env=dict(os.environ, QV_TILES_OUT=into))
    head, tiles = {}, {}
    for line in r.stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word in ("header", "info", "metadata"):
            head[word] = json.loads(rest)
        elif word in places:
            f = os.path.join(into, word.replace("/", "_"))
            tiles[word] = open(f, "rb").read() if rest != "none" and os.path.exists(f) else None
    return r.returncode, head, tiles, r.stderr.strip()[-300:]


def middle_of(path):
    """The middle of a raster's extent in degrees (longitude, latitude)."""
    ds = gdal.Open(path)
    gt = ds.GetGeoTransform()
    x, y = gt[0] + gt[1] * ds.RasterXSize / 2, gt[3] + gt[5] * ds.RasterYSize / 2
    t = osr.CoordinateTransformation(_srs(ds.GetProjection()), _srs("EPSG:4326"))
    return t.TransformPoint(x, y)[:2]


def run_combine(bin_dir, project, out, *extra):
    r = subprocess.run([os.path.join(bin_dir, "combine"), project, out, "--force"] + list(extra), capture_output=True,
                       text=True, timeout=600)
    return r.returncode, (r.stdout + r.stderr).strip()


def said_levels(log):
    """(lowest, highest, resampling) of the line that says which levels and resampling were
    used, or None."""
    import re
    m = re.search(r"levels (\d+)(?:-(\d+))?, resampling (\w+)", log)
    return m and (int(m.group(1)), int(m.group(2) or m.group(1)), m.group(3))


def by_level(tiles):
    """{zoom: {(x, row from the north): picture}} of {(z, x, row): bytes}."""
    levels = {}
    for (z, x, y), data in tiles.items():
        levels.setdefault(z, {})[(x, y)] = decode(data)
    return levels


def same_pixels(a, b):
    """The largest difference of two pictures: alpha everywhere, colours where shown."""
    if a.shape != b.shape:
        return 999
    shown = (a[3] > 0) & (b[3] > 0)
    return int(max(np.abs(a[3] - b[3]).max(), np.abs(a[:3] - b[:3])[:, shown].max(initial=0)))


def serve_project(bin_dir, project, log):
    """The tile service on a free port of 127.0.0.1 serving project: (process, port or None)."""
    p = subprocess.Popen([os.path.join(bin_dir, "tileserver"), "--address", "127.0.0.1", "--port", "0", "--project",
                          project], stdout=subprocess.PIPE, stderr=open(log, "w"), text=True, start_new_session=True)
    first = p.stdout.readline()
    if not first.startswith("listening on 127.0.0.1:"):
        return p, None
    return p, int(first.strip().rsplit(":", 1)[1])


def fetch(url):
    import urllib.error, urllib.request
    try:
        with urllib.request.urlopen(url, timeout=60) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def check_web_sets(bin_dir, readers, work, cases):
    """Each case (label, project of another grid, its GeoTIFF) combined into MBTiles and
    PMTiles: the default level and bilinear said and used; three levels against GDAL's
    route; the npm readers and GDAL reading every level; the tile service's XYZ route
    answering the MBTiles' pixels."""
    from map_servers import check
    for label, project, tif in cases:
        s = types.SimpleNamespace(label=label, project=project, tif=tif, check=check,
                                  folder=os.path.join(work, "web-" + label))
        os.makedirs(s.folder, exist_ok=True)
        s.top = zoom_for(gdal.Open(tif).GetProjection(), gdal.Open(tif).GetGeoTransform()[1], middle_of(tif))
        s.lowest = s.top - 2
        if not made_sets(s, bin_dir):
            continue
        against_gdal_route(s)
        read_by_npm(s, readers)
        read_by_gdal(s)
        served_on_xyz(s, bin_dir)


def made_sets(s, bin_dir):
    """The combines: by default the one level nearest at or finer than the project's cell,
    bilinear; with --levels three levels into MBTiles and PMTiles. Sets s.outs, s.tiles."""
    label, top, lowest, check = s.label, s.top, s.lowest, s.check
    alone = os.path.join(s.folder, "default.mbtiles")
    code, log = run_combine(bin_dir, s.project, alone)
    if not check(code == 0 and said_levels(log) == (top, top, "bilinear"),
                 f"{label}: combine to MBTiles says levels {top}, resampling bilinear (exit {code}): {log[-300:]}"):
        return False
    alone_tiles, _ = mbtiles_tiles(alone)
    check(alone_tiles and {z for z, _, _ in alone_tiles} == {top},
          f"{label}: by default only level {top}: {sorted({z for z, _, _ in alone_tiles})}")
    levels = f"{lowest}-{top}"
    s.outs = {}
    for ext in ("mbtiles", "pmtiles"):
        s.outs[ext] = os.path.join(s.folder, "levels." + ext)
        code, log = run_combine(bin_dir, s.project, s.outs[ext], "--levels", levels)
        check(code == 0 and said_levels(log) == (lowest, top, "bilinear"),
              f"{label}: combine --levels {levels} to {ext} says so (exit {code}): {log[-300:]}")
    if not os.path.exists(s.outs["mbtiles"]):
        return False
    s.tiles, meta = mbtiles_tiles(s.outs["mbtiles"])
    zooms = sorted({z for z, _, _ in s.tiles})
    check(zooms == list(range(lowest, top + 1)), f"{label}: MBTiles levels {zooms}")
    check(all(s.tiles.get(k) == v for k, v in alone_tiles.items()) and
          len([k for k in s.tiles if k[0] == top]) == len(alone_tiles),
          f"{label}: level {top} the same whether alone or with the levels below")
    check(meta.get("minzoom") == str(lowest) and meta.get("maxzoom") == str(top),
          f"{label}: metadata zooms {meta.get('minzoom')}-{meta.get('maxzoom')}")
    s.pictures = by_level(s.tiles)
    return True


def against_gdal_route(s):
    """Every level against GDAL's route on the same tiles, and controls that the comparison
    catches a pixel's offset, an opaque margin and a tile left out. Sets s.route, s.mosaics."""
    label, top, lowest, check, pictures, tiles = s.label, s.top, s.lowest, s.check, s.pictures, s.tiles
    s.route = route = gdal_route(s.tif, top, lowest, "bilinear", os.path.join(s.folder, "gdal-route.tif"))
    s.mosaics = {}
    for z in range(top, lowest - 1, -1):
        ref, c0, r0 = route[z]
        ours, outside = mosaic(pictures.get(z, {}), z, (ref.shape, c0, r0))
        s.mosaics[z] = ours
        ok, found = compare_level(ours, ref, 8 if z == top else 10)
        empty = sorted(k for k, p in pictures.get(z, {}).items() if not (p[3] > 0).any())
        check(ok and not outside and not empty,
              f"{label} level {z} ({len(pictures.get(z, {}))} tiles) against GDAL's route: {found}"
              + (f", outside its frame {outside[:3]}" if outside else "") + (f", empty tiles {empty[:3]}" if empty else ""))
        # Tiles partly outside the data keep their alpha: no JPEG among them.
        partial = [k for k, p in pictures.get(z, {}).items() if (p[3] < 255).any()]
        jpeg = [k for k in partial if kind_of(tiles[(z,) + k]) == "jpg"]
        check(partial and not jpeg, f"{label} level {z}: {len(partial)} tiles partly outside the data, "
                                    f"none a JPEG ({jpeg[:3]})")
        if z == top:
            # The comparison catches a pixel's offset and a margin shown where there is no data.
            moved = np.roll(ours, 1, 2)
            ok, found = compare_level(moved, ref, 8)
            check(not ok and found.get("shift") != (0, 0), f"{label}: one pixel east is caught: {found}")
            filled = ours.copy()
            for (x, y) in pictures[z]:
                i, j = (y - r0) * SIDE, (x - c0) * SIDE
                filled[3, i:i + SIDE, j:j + SIDE] = 255
            ok, found = compare_level(filled, ref, 8)
            check(not ok and found["data_where_clear"] > 0, f"{label}: an opaque margin is caught: {found}")
            holed = ours.copy()
            x, y = sorted(pictures[z])[len(pictures[z]) // 2]
            holed[3, (y - r0) * SIDE:(y - r0 + 1) * SIDE, (x - c0) * SIDE:(x - c0 + 1) * SIDE] = 0
            ok, found = compare_level(holed, ref, 8)
            check(not ok and found["clear_where_data"] > 0, f"{label}: a tile left out is caught: {found}")


def read_by_npm(s, readers):
    """npm @mapbox/mbtiles and pmtiles read every tile there is as written, and none at the
    frame's corners; their zooms, bounds and (PMTiles) tile type."""
    label, top, lowest, check, pictures, route = s.label, s.top, s.lowest, s.check, s.pictures, s.route
    places = [f"{z}/{x}/{y}" for z, x, y in sorted(s.tiles)]
    none = []
    for z in range(lowest, top + 1):
        ref, c0, r0 = route[z]
        none.append(f"{z}/{c0}/{r0}")
    for script, ext, what in (("mbtiles_read.cjs", "mbtiles", "info"), ("pmtiles_read.mjs", "pmtiles", "header")):
        if not os.path.exists(s.outs[ext]):
            continue
        code, head, read, err = node_reader(readers, script, s.outs[ext], places + none,
                                            os.path.join(s.folder, "read-" + ext))
        h = head.get(what, {})
        lo, hi = (h.get("minzoom"), h.get("maxzoom")) if what == "info" else (h.get("minZoom"), h.get("maxZoom"))
        check(code == 0 and (lo, hi) == (lowest, top), f"{label}: npm {script} reads the {what}: zooms {lo}-{hi} {err}")
        unlike = [p for p in places if read.get(p) is None or
                  same_pixels(decode(read[p]), pictures[int(p.split("/")[0])][tuple(map(int, p.split("/")[1:]))]) > 0]
        found = [p for p in none if read.get(p) is not None]
        check(not unlike and not found, f"{label}: npm {script} reads all {len(places)} tiles as written "
                                        f"(unlike {unlike[:3]}), none where there is none ({found})")
        if what == "header":
            kinds = {kind_of(t) for t in read.values() if t}
            named = {1: "mvt", 2: "png", 3: "jpg", 4: "webp", 5: "avif"}.get(h.get("tileType"), "unknown")
            check(kinds == {named} or (len(kinds) > 1 and named == "unknown"),
                  f"{label}: the PMTiles header's tile type {named} says what its tiles are: {sorted(kinds)}")
            b = [h.get(k) for k in ("minLon", "minLat", "maxLon", "maxLat")]
            check_bounds(label + " PMTiles header", b, top, route[top], lowest, check)
        else:
            check_bounds(label + " MBTiles info", h.get("bounds"), top, route[top], lowest, check)


def read_by_gdal(s):
    """GDAL reads the MBTiles: its picture the top level, one overview a level below, each
    with the tiles' pixels at their place."""
    label, top, lowest, check, route = s.label, s.top, s.lowest, s.check, s.route
    ds = gdal.Open(s.outs["mbtiles"])
    band = ds.GetRasterBand(1)
    check(band.GetOverviewCount() == top - lowest, f"{label}: GDAL reads {band.GetOverviewCount()} overviews")
    gt = ds.GetGeoTransform()
    for k in range(0, min(band.GetOverviewCount(), top - lowest) + 1):
        z = top - k
        layer = [ds.GetRasterBand(i + 1) if k == 0 else ds.GetRasterBand(i + 1).GetOverview(k - 1) for i in range(4)]
        pic = np.stack([b.ReadAsArray().astype(np.int32) for b in layer])
        col = (gt[0] + WEB_HALF) / web_cell(z) - route[z][1] * SIDE
        row = (WEB_HALF - gt[3]) / web_cell(z) - route[z][2] * SIDE
        ours = s.mosaics[z]
        # An overview's corner may fall inside a pixel of its level (GDAL keeps the top
        # level's extent): its pixels are then the level's from the pixel it falls in.
        diffs = []
        for i in {math.floor(row + 1e-6), math.ceil(row - 1e-6)}:
            for j in {math.floor(col + 1e-6), math.ceil(col - 1e-6)}:
                if i >= 0 and j >= 0 and i + pic.shape[1] <= ours.shape[1] and j + pic.shape[2] <= ours.shape[2]:
                    window = ours[:, i:i + pic.shape[1], j:j + pic.shape[2]]
                    diffs.append((same_pixels(pic, window), int((pic[3] > 0).sum() - (window[3] > 0).sum())))
        diff = min(diffs) if diffs else None
        check(diff is not None and diff[0] == 0 and int((pic[3] > 0).sum()) > 0,
              f"{label} level {z}: GDAL reads the tiles' pixels at their place ({col:.3f}, {row:.3f}): "
              f"difference, shown pixels more {diff}")


def served_on_xyz(s, bin_dir):
    """The tile service's XYZ route on the project: the tile set's tiles and a ring around
    them at each level, and its TileJSON."""
    label, top, lowest, check, pictures, route, mosaics = s.label, s.top, s.lowest, s.check, s.pictures, s.route, s.mosaics
    # The top level is the same warp as the MBTiles' (the same pixels but for JPEG's noise,
    # transparent at the same places); lower ones are warped there directly, not halved
    # from the level above, so they are held to GDAL's limits.
    server, port = serve_project(bin_dir, s.project, os.path.join(s.folder, "tileserver.log"))
    try:
        if not check(port is not None, f"{label}: the tile service starts on the project"):
            return
        code, body = fetch(f"http://127.0.0.1:{port}/tiles.json")
        doc = json.loads(body) if code == 200 else {}
        check(doc.get("maxzoom") == top and any("{z}/{x}/{y}" in t for t in doc.get("tiles", [])),
              f"{label}: the TileJSON's top zoom is the MBTiles' ({code}, {dict((k, doc.get(k)) for k in ('minzoom', 'maxzoom', 'tiles'))})")
        for z in range(top, lowest - 1, -1):
            ref, c0, r0 = route[z]
            served, answers, bad = {}, {}, []
            # The MBTiles' tiles and a ring of the frame's tiles around them.
            xs = [x for x, _ in pictures.get(z, {})] or [c0]
            ys = [y for _, y in pictures.get(z, {})] or [r0]
            for y in range(max(r0, min(ys) - 1), min(r0 + ref.shape[1] // SIDE, max(ys) + 2)):
                for x in range(max(c0, min(xs) - 1), min(c0 + ref.shape[2] // SIDE, max(xs) + 2)):
                    code, body = fetch(f"http://127.0.0.1:{port}/{z}/{x}/{y}.jpg")
                    answers[code] = answers.get(code, 0) + 1
                    if code == 200:
                        served[(x, y)] = decode(body)
                    if (code == 200) != ((x, y) in pictures.get(z, {})):
                        bad.append((x, y, code))
            got, _ = mosaic(served, z, (ref.shape, c0, r0))
            if z == top:
                shown = (got[3] == 255) & (mosaics[z][3] == 255)
                mean = [round(float(m), 2) for m in np.abs(got[:3] - mosaics[z][:3])[:, shown].mean(axis=1)] \
                    if shown.any() else None
                same_clear = bool(((got[3] == 0) == (mosaics[z][3] == 0)).all())
                ok = mean is not None and max(mean) <= 2 and same_clear and not bad
                found = dict(mean=mean, same_clear=same_clear)
            else:
                ok, found = compare_level(got, mosaics[z], 10)
                ok = ok and not bad
            check(ok, f"{label} level {z}: the XYZ route answers as the MBTiles ({answers}; tiles only one has "
                      f"{bad[:3]}): {found}")
    finally:
        server.terminate()
        server.wait(timeout=10)


def check_bounds(what, bounds, zoom, top_route, lowest, check):
    """A tile set's bounds (west, south, east, north in degrees) hold the data of GDAL's
    route at zoom, and reach no more than a tile of the lowest level beyond it."""
    ref, c0, r0 = top_route
    rows, cols = np.nonzero(ref[3] > 0)
    if not check(isinstance(bounds, list) and len(bounds) == 4 and None not in bounds and len(rows) > 0,
                 f"{what}: bounds {bounds}"):
        return
    cell = web_cell(zoom)
    t = osr.CoordinateTransformation(_srs("EPSG:3857"), _srs("EPSG:4326"))
    west, north = t.TransformPoint(-WEB_HALF + (c0 * SIDE + cols.min()) * cell, WEB_HALF - (r0 * SIDE + rows.min()) * cell)[:2]
    east, south = t.TransformPoint(-WEB_HALF + (c0 * SIDE + cols.max() + 1) * cell,
                                   WEB_HALF - (r0 * SIDE + rows.max() + 1) * cell)[:2]
    # In longitude; a degree of latitude is longer here.
    pixel, tile = cell * 360 / (2 * WEB_HALF), web_cell(lowest) * SIDE * 360 / (2 * WEB_HALF)
    holds = bounds[0] <= west + pixel and bounds[1] <= south + pixel and bounds[2] >= east - pixel and bounds[3] >= north - pixel
    close = bounds[0] >= west - tile and bounds[1] >= south - tile and bounds[2] <= east + tile and bounds[3] <= north + tile
    check(holds and close, f"{what}: bounds {[round(v, 5) for v in bounds]} hold the data "
                           f"{[round(v, 5) for v in (west, south, east, north)]}, within a tile of level {lowest}")


def check_resamplings(bin_dir, work, case, methods):
    """The project of case combined at its top level with each of methods, said in the log
    and against gdalwarp with the same method."""
    from map_servers import check
    label, project, tif = case
    folder = os.path.join(work, "web-" + label)
    os.makedirs(folder, exist_ok=True)
    crs, cell = gdal.Open(tif).GetProjection(), gdal.Open(tif).GetGeoTransform()[1]
    top = zoom_for(crs, cell, middle_of(tif))
    source = cell_in_web_mercator(crs, cell, middle_of(tif))  # a source pixel in Web Mercator metres
    for method in methods:
        out = os.path.join(folder, method + ".mbtiles")
        code, log = run_combine(bin_dir, project, out, "--resampling", method)
        if not check(code == 0 and said_levels(log) == (top, top, method),
                     f"{label}: combine --resampling {method} says levels {top}, resampling {method} (exit {code}): {log[-300:]}"):
            continue
        tiles, _ = mbtiles_tiles(out)
        ref, c0, r0 = gdal_route(tif, top, top, method, os.path.join(folder, f"gdal-{method}.tif"))[top]
        ours, outside = mosaic(by_level(tiles).get(top, {}), top, (ref.shape, c0, r0))
        # The wider kernels shade the data's edge differently (GDAL's route fades its alpha,
        # ours cuts it): the two may part as far as the kernel reaches, in target pixels.
        reach = math.ceil({"cubic": 2, "lanczos": 3}.get(method, 1) * source / web_cell(top)) \
            if method in ("cubic", "lanczos") else 1
        ok, found = compare_level(ours, ref, 8, reach)
        check(ok and not outside, f"{label} level {top} {method} against gdalwarp -r {method} (edges within {reach} px): {found}")
        # The method is used: its pixels are not the default's.
        default = os.path.join(folder, "default.mbtiles")  # made by check_web_sets
        changed = None
        if os.path.exists(default):
            plain, _ = mosaic(by_level(mbtiles_tiles(default)[0]).get(top, {}), top, (ref.shape, c0, r0))
            changed = int((np.abs(plain[:3] - ours[:3]).max(axis=0) > 0).sum())
        check(changed is not None and changed > 1000, f"{label} level {top}: {method} changes {changed} pixels from bilinear")


def check_project_set(bin_dir, work, label, projects, tifs):
    """A set of projects of another grid (one level each) combined into one MBTiles: a Web
    Mercator level from each project's own tiles, each against GDAL's route of that
    project's GeoTIFF."""
    from map_servers import check
    folder = os.path.join(work, "web-" + label)
    os.makedirs(folder, exist_ok=True)
    zooms = {zoom_for(gdal.Open(t).GetProjection(), gdal.Open(t).GetGeoTransform()[1], middle_of(t)): t for t in tifs}
    top, lowest = max(zooms), min(zooms)
    out = os.path.join(folder, "set.mbtiles")
    code, log = run_combine(bin_dir, projects, out)
    if not check(code == 0 and said_levels(log) == (lowest, top, "bilinear") and len(zooms) == len(tifs),
                 f"{label}: combine of the set says levels {lowest}-{top}, resampling bilinear (exit {code}): {log[-300:]}"):
        return
    pictures = by_level(mbtiles_tiles(out)[0])
    check(sorted(pictures) == list(range(lowest, top + 1)), f"{label}: levels {sorted(pictures)}")
    # Each level shows its own project's ground: here the coarser one covers more.
    ground = {z: sum(int((p[3] > 0).sum()) for p in pictures.get(z, {}).values()) * 4 ** (top - z) for z in zooms}
    check(ground[lowest] > ground[top] * 1.2, f"{label}: level {lowest} covers more ground than level {top}: {ground}")
    for z, tif in sorted(zooms.items()):
        ref, c0, r0 = gdal_route(tif, z, z, "bilinear", os.path.join(folder, f"gdal-set-{z}.tif"))[z]
        ours, outside = mosaic(pictures.get(z, {}), z, (ref.shape, c0, r0))
        ok, found = compare_level(ours, ref, 8)
        check(ok and not outside, f"{label} level {z} from {os.path.basename(tif)} against GDAL's route: {found}")

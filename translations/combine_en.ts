<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>CombineCli</name>
    <message>
        <source>--format 需要 gtiff、jpeg、png、mbtiles、gpkg、cog、kmz、kmz-garmin、sqlitedb、rmaps 或 pmtiles</source>
        <translation>--format needs gtiff, jpeg, png, mbtiles, gpkg, cog, kmz, kmz-garmin, sqlitedb, rmaps or pmtiles</translation>
    </message>
    <message>
        <source>用法: combine [專案.vexa 輸出檔案 [選項]]
      combine 專案.vexa --format F [選項]   輸出檔案在專案旁，依格式命名
                                   (cog、kmz-garmin、rmaps 加上 _cog、_garmin、_rmaps)
      combine 專案_z12.vexa 專案_z14.vexa... 輸出檔案 [選項]
      combine 專案.vexaset 輸出檔案 [選項]
                                   多個縮放合併成一個圖塊集(mbtiles、gpkg、kmz、
                                   sqlitedb、rmaps、pmtiles)，每個縮放用自己專案的圖塊；
                                   圖源或圖像格式不同的專案不能合併
      combine --open [專案.vexa]   開啟視窗(並載入這個專案)

把下載專案的圖塊合併成一個有地理參考的圖像，或一個圖塊集(MBTiles、GeoPackage、KMZ、
手機地圖程式的 SQLiteDB、PMTiles)。
不帶參數時開啟視窗；帶參數時不開視窗，進度印在 stderr。

選項:
  --format F                       輸出格式(預設依輸出檔案的副檔名):
                                   gtiff|jpeg|png|mbtiles|gpkg|cog|kmz|kmz-garmin|sqlitedb|rmaps|
                                   pmtiles
  --columns A:B                    只合併第 A 到 B 欄(超出專案的部分不算)
  --rows C:D                       只合併第 C 到 D 列(列由南往北數，同圖塊檔名)
  --area 左,右,上,下               只合併這個經緯度範圍(十進位度)內的圖塊
  --quality Q                      JPEG 品質 1..100(預設 85)
  --min-zoom Z                     mbtiles、gpkg、sqlitedb、rmaps、pmtiles: 由專案的圖塊
                                   建立縮放 Z 到專案縮放的各層(多個專案時預設為
                                   最低專案的縮放；沒有專案的縮放由上一層縮小)
  --ozi-map                        gtiff、cog、jpeg、png: 另在圖像旁寫 OziExplorer 的
                                   校準檔 NAME.map(WGS 84、Mercator)
  --no-dedup                       mbtiles: 相同的圖塊也逐一存入 tiles 表
                                   (預設相同的圖像只存一次)
  --levels A-B                     其他網格的專案存成 Web 麥卡托圖塊集時: 寫入第 A 到 B
                                   層(0..30；預設最高層是格子最接近且不粗於專案格子
                                   的層，最低層同 --min-zoom)；不能與 --min-zoom 並用
  --resampling R                   其他網格的專案重新取樣的方法: nearest|bilinear|cubic|
                                   lanczos|average(預設 bilinear)
  --force                          取代已存在的輸出檔案
  --help                           顯示這段說明

GeoTIFF: 分塊、JPEG 壓縮、內含總覽、EPSG:3857，缺少與空白的圖塊為透明。
有區域形狀的專案: 形狀外的圖塊在圖像中為透明，在圖塊集中不寫入。
JPEG/PNG: 附世界檔(.jgw/.pgw)與 .prj，每邊最多 65500 像素。
MBTiles、PMTiles: 相同的圖像只存一次(MBTiles 用 map 與 images 表及 tiles 檢視)。
其他網格(不是 Web 麥卡托)的專案: 圖像用網格自己的座標系統，圖塊原樣放在網格的位置；
gpkg 保留網格的圖塊矩陣集；.map 只用於 WGS 84 的經緯度、UTM 與麥卡托；mbtiles、pmtiles、
sqlitedb、rmaps 由 GDAL 重新取樣成 Web 麥卡托的 256 像素圖塊(邊緣沒有資料的圖塊是透明的
PNG，完整的圖塊用專案的格式)，並印出一行 levels A-B, resampling R；kmz、kmz-garmin
則重新取樣到每張圖塊的經緯度框。Web 麥卡托的專案一律原樣複製圖塊，不能指定 --resampling。
副檔名 .gpkg、.kmz、.sqlitedb、.pmtiles 分別是 gpkg、kmz、sqlitedb(OsmAnd)、pmtiles；cog(.tif)、
kmz-garmin(.kmz)與 rmaps(.sqlitedb)需要 --format。
結束碼: 0 完成，1 失敗，2 參數錯誤，3 已取消(Ctrl+C)。
</source>
        <translation>Usage: combine [PROJECT.vexa OUTPUT [options]]
      combine PROJECT.vexa --format F [options]   the output beside the project, named by format
                                   (cog, kmz-garmin, rmaps add _cog, _garmin, _rmaps)
      combine PROJECT_z12.vexa PROJECT_z14.vexa... OUTPUT [options]
      combine PROJECT.vexaset OUTPUT [options]
                                   several zooms combined into one tile set (mbtiles, gpkg, kmz,
                                   sqlitedb, rmaps, pmtiles), each zoom from its own project&apos;s
                                   tiles; projects of different tile sources or image formats
                                   cannot be combined
      combine --open [PROJECT.vexa]   open the window (and load this project)

Combines the tiles of a download project into one georeferenced picture, or into a tile set
(MBTiles, GeoPackage, KMZ, SQLiteDB for phone map apps, PMTiles).
Without arguments the window opens; with arguments there is no window and the progress goes
to stderr.

Options:
  --format F                       output format (default: from the output file&apos;s extension):
                                   gtiff|jpeg|png|mbtiles|gpkg|cog|kmz|kmz-garmin|sqlitedb|rmaps|
                                   pmtiles
  --columns A:B                    combine only columns A to B (beyond the project not counted)
  --rows C:D                       combine only rows C to D (rows count from south to north, as
                                   the tile file names)
  --area W,E,N,S                   combine only the tiles within these longitudes and latitudes
                                   (decimal degrees)
  --quality Q                      JPEG quality 1..100 (default 85)
  --min-zoom Z                     mbtiles, gpkg, sqlitedb, rmaps, pmtiles: build the levels from
                                   zoom Z up to the project&apos;s zoom from the project&apos;s tiles
                                   (several projects: default the lowest project&apos;s zoom; zooms
                                   without a project are scaled down from the level above)
  --ozi-map                        gtiff, cog, jpeg, png: also write an OziExplorer calibration
                                   file NAME.map beside the picture (WGS 84, Mercator)
  --no-dedup                       mbtiles: store every tile in the tiles table, equal ones too
                                   (default: equal images are stored once)
  --levels A-B                     projects of other grids saved as Web Mercator tile sets: write
                                   levels A to B (0..30; default top level: the one whose cells
                                   are nearest to, and not coarser than, the project&apos;s; lowest
                                   as --min-zoom); cannot be used with --min-zoom
  --resampling R                   how projects of other grids are resampled: nearest|bilinear|
                                   cubic|lanczos|average (default bilinear)
  --force                          replace an existing output file
  --help                           show this help

GeoTIFF: tiled, JPEG compressed, with overviews, EPSG:3857; missing and blank tiles are
transparent.
Projects with an area shape: tiles outside the shape are transparent in pictures and not
written in tile sets.
JPEG/PNG: with a world file (.jgw/.pgw) and .prj, at most 65500 pixels a side.
MBTiles, PMTiles: equal images are stored once (MBTiles with map and images tables and a
tiles view).
Projects of other grids (not Web Mercator): pictures use the grid&apos;s own coordinate system,
the tiles placed as they are where the grid puts them; gpkg keeps the grid&apos;s tile matrix set;
.map only for WGS 84 latitude/longitude, UTM and Mercator; mbtiles, pmtiles, sqlitedb, rmaps
are resampled by GDAL into 256-pixel Web Mercator tiles (tiles with no data at the edges are
transparent PNG, full tiles use the project&apos;s format), and one line levels A-B, resampling R
is printed; kmz, kmz-garmin are resampled into each tile&apos;s latitude/longitude box. Projects
in Web Mercator always have their tiles copied as they are; --resampling cannot be given.
The extensions .gpkg, .kmz, .sqlitedb, .pmtiles mean gpkg, kmz, sqlitedb (OsmAnd), pmtiles;
cog (.tif), kmz-garmin (.kmz) and rmaps (.sqlitedb) need --format.
Exit codes: 0 done, 1 failed, 2 bad arguments, 3 cancelled (Ctrl+C).
</translation>
    </message>
    <message>
        <source>%1 需要 A:B(A 不大於 B 的整數)</source>
        <translation>%1 needs A:B (whole numbers, A not greater than B)</translation>
    </message>
    <message>
        <source>--area 需要 左,右,上,下 四個十進位度數</source>
        <translation>--area needs four decimal degrees: west,east,north,south</translation>
    </message>
    <message>
        <source>--min-zoom 需要 0 以上的縮放</source>
        <translation>--min-zoom needs a zoom of 0 or more</translation>
    </message>
    <message>
        <source>不認得的選項: %1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>需要專案檔案與輸出檔案兩個參數</source>
        <translation>needs two arguments: the project file and the output file</translation>
    </message>
    <message>
        <source>--area 不能與 --columns、--rows 並用</source>
        <translation>--area cannot be used with --columns or --rows</translation>
    </message>
    <message>
        <source>無法由輸出檔案的副檔名判斷格式: %1(用 .tif、.jpg、.png、.mbtiles、.gpkg、.kmz、.sqlitedb 或 .pmtiles, 或加上 --format)</source>
        <translation>cannot tell the format from the output file&apos;s extension: %1 (use .tif, .jpg, .png, .mbtiles, .gpkg, .kmz, .sqlitedb or .pmtiles, or add --format)</translation>
    </message>
    <message>
        <source>--min-zoom 只用於 mbtiles、gpkg、sqlitedb、rmaps 與 pmtiles</source>
        <translation>--min-zoom applies only to mbtiles, gpkg, sqlitedb, rmaps and pmtiles</translation>
    </message>
    <message>
        <source>--ozi-map 只用於 gtiff、cog、jpeg 與 png</source>
        <translation>--ozi-map applies only to gtiff, cog, jpeg and png</translation>
    </message>
    <message>
        <source>--no-dedup 只用於 mbtiles</source>
        <translation>--no-dedup applies only to mbtiles</translation>
    </message>
    <message>
        <source>combine --help 顯示用法。</source>
        <translation>combine --help shows the usage.</translation>
    </message>
    <message>
        <source>合併中 %1%</source>
        <translation>Combining %1%</translation>
    </message>
    <message>
        <source>  剩餘 %1</source>
        <translation>  %1 left</translation>
    </message>
</context>
<context>
    <name>CombineForm</name>
    <message>
        <source>專案檔案:</source>
        <translation>Project file:</translation>
    </message>
    <message>
        <source>專案檔 (.vexa) 的路徑, 按 Enter 開啟</source>
        <translation>Path of the project file (.vexa); press Enter to open</translation>
    </message>
    <message>
        <source>開啟專案...</source>
        <translation>Open Project...</translation>
    </message>
    <message>
        <source>專案</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>合併範圍</source>
        <translation>Area to Combine</translation>
    </message>
    <message>
        <source>整個專案</source>
        <translation>Whole project</translation>
    </message>
    <message>
        <source>欄與列:</source>
        <translation>Columns and rows:</translation>
    </message>
    <message>
        <source>經緯度:</source>
        <translation>Degrees:</translation>
    </message>
    <message>
        <source>欄</source>
        <translation>Column</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>列</source>
        <translation>Row</translation>
    </message>
    <message>
        <source>左經度</source>
        <translation>West</translation>
    </message>
    <message>
        <source>右經度</source>
        <translation>East</translation>
    </message>
    <message>
        <source>上緯度</source>
        <translation>North</translation>
    </message>
    <message>
        <source>下緯度</source>
        <translation>South</translation>
    </message>
    <message>
        <source>輸出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>GeoTIFF(分塊、JPEG 壓縮、含總覽)</source>
        <translation>GeoTIFF (tiled, JPEG compressed, with overviews)</translation>
    </message>
    <message>
        <source>JPEG + 世界檔(.jgw、.prj)</source>
        <translation>JPEG + world file (.jgw, .prj)</translation>
    </message>
    <message>
        <source>PNG + 世界檔(.pgw、.prj)</source>
        <translation>PNG + world file (.pgw, .prj)</translation>
    </message>
    <message>
        <source>MBTiles(圖塊原樣)</source>
        <translation>MBTiles (tiles as they are)</translation>
    </message>
    <message>
        <source>GeoPackage(圖塊原樣，QGIS)</source>
        <translation>GeoPackage (tiles as they are, QGIS)</translation>
    </message>
    <message>
        <source>KMZ 超級疊加層(Google Earth)</source>
        <translation>KMZ super-overlay (Google Earth)</translation>
    </message>
    <message>
        <source>KMZ Garmin(最多 100 張 1024 像素 JPEG)</source>
        <translation>KMZ Garmin (up to 100 JPEGs of 1024 pixels)</translation>
    </message>
    <message>
        <source>OsmAnd SQLiteDB(圖塊原樣)</source>
        <translation>OsmAnd SQLiteDB (tiles as they are)</translation>
    </message>
    <message>
        <source>RMaps／Locus SQLiteDB(圖塊原樣)</source>
        <translation>RMaps/Locus SQLiteDB (tiles as they are)</translation>
    </message>
    <message>
        <source>PMTiles(圖塊原樣，單一檔案放在任何網站)</source>
        <translation>PMTiles (tiles as they are, one file for any web site)</translation>
    </message>
    <message>
        <source>格式:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>JPEG 品質:</source>
        <translation>JPEG quality:</translation>
    </message>
    <message>
        <source>圖塊集最低縮放:</source>
        <translation>Tile set lowest zoom:</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>其他網格的層級:</source>
        <translation>Levels of other grids:</translation>
    </message>
    <message>
        <source>重新取樣:</source>
        <translation>Resampling:</translation>
    </message>
    <message>
        <source>另寫 OziExplorer 校準檔(.map)</source>
        <translation>Also write an OziExplorer calibration file (.map)</translation>
    </message>
    <message>
        <source>輸出檔案:</source>
        <translation>Output file:</translation>
    </message>
    <message>
        <source>合併</source>
        <translation>Combine</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CombineTexts</name>
    <message>
        <source>合併圖像</source>
        <translation>Combine Tiles</translation>
    </message>
    <message>
        <source>開啟工程檔案:</source>
        <translation>Open Project File:</translation>
    </message>
    <message>
        <source>VEXA 工程(*.vexa);;VEXA 專案組(*.vexaset)</source>
        <translation>VEXA projects (*.vexa);;VEXA project sets (*.vexaset)</translation>
    </message>
    <message>
        <source>已取消合併，沒有留下輸出檔案。</source>
        <translation>Combining cancelled; no output file was left.</translation>
    </message>
    <message>
        <source>請先開啟專案檔案。</source>
        <translation>Please open a project file first.</translation>
    </message>
    <message>
        <source>請選取輸出檔案。</source>
        <translation>Please choose an output file.</translation>
    </message>
    <message>
        <source>選取的範圍不在專案的圖塊範圍內。</source>
        <translation>The selected area is not within the project&apos;s tiles.</translation>
    </message>
    <message>
        <source>經緯度輸入錯誤。</source>
        <translation>The degrees entered are not valid.</translation>
    </message>
    <message>
        <source>最低縮放需在 0 到專案的縮放之間。</source>
        <translation>The lowest zoom must be between 0 and the project&apos;s zoom.</translation>
    </message>
    <message>
        <source>JPEG 品質需在 1 到 100 之間。</source>
        <translation>The JPEG quality must be between 1 and 100.</translation>
    </message>
    <message>
        <source>OziExplorer .map 只能寫在圖像(GeoTIFF、COG、JPEG、PNG)旁。</source>
        <translation>An OziExplorer .map can only be written beside a picture (GeoTIFF, COG, JPEG, PNG).</translation>
    </message>
    <message>
        <source>PMTiles 只能存到縮放 31。</source>
        <translation>PMTiles can hold zooms up to 31 only.</translation>
    </message>
    <message>
        <source>選取的範圍內沒有任何圖塊圖像，沒有寫入檔案。</source>
        <translation>The selected area holds no tile images; no file was written.</translation>
    </message>
    <message>
        <source>合併多個專案時不能只選取一部分範圍，請合併整個專案。</source>
        <translation>Several projects cannot be combined in part; please combine the whole projects.</translation>
    </message>
    <message>
        <source>有兩個專案的縮放相同，每個縮放只能有一個專案。</source>
        <translation>Two projects have the same zoom; each zoom can have only one project.</translation>
    </message>
    <message>
        <source>專案的圖源不同，不能合併成一個圖塊集: %1 的圖源是「%2」，其他專案是「%3」。</source>
        <translation>The projects have different tile sources and cannot be combined into one tile set: the tile source of %1 is &quot;%2&quot;, the other projects&apos; is &quot;%3&quot;.</translation>
    </message>
    <message>
        <source>專案的圖像格式不同，不能合併成一個圖塊集: %1 是 %2，其他專案是 %3。</source>
        <translation>The projects have different image formats and cannot be combined into one tile set: %1 is %2, the other projects are %3.</translation>
    </message>
    <message>
        <source>專案的圖塊大小不同，不能合併成一個圖塊集: %1 的圖塊是 %2 像素，其他專案是 %3 像素。</source>
        <translation>The projects have different tile sizes and cannot be combined into one tile set: the tiles of %1 are %2 pixels, the other projects&apos; are %3 pixels.</translation>
    </message>
    <message>
        <source>這個專案(網格 %1)的範圍跨越 180 度經線，還不能重新取樣成 Web 麥卡托的圖塊，沒有寫入檔案。請分成經線兩側的兩個範圍(--columns)各自合併。</source>
        <translation>This project (grid %1) crosses the 180° meridian and cannot yet be resampled into Web Mercator tiles; no file was written. Please combine the two sides of the meridian separately (--columns).</translation>
    </message>
    <message>
        <source>無法把圖塊 %1/%2/%3 編碼成 %4，沒有寫入檔案。</source>
        <translation>Cannot encode tile %1/%2/%3 as %4; no file was written.</translation>
    </message>
    <message>
        <source>OziExplorer .map 無法表示這個專案的網格 %1(只能是 WGS 84 的經緯度、UTM 或麥卡托)，沒有寫入檔案。請不要勾選 .map。</source>
        <translation>An OziExplorer .map cannot describe this project&apos;s grid %1 (only WGS 84 latitude/longitude, UTM or Mercator); no file was written. Please leave .map unchecked.</translation>
    </message>
    <message>
        <source>無法寫入這個專案的網格 %1 的座標系統，沒有寫入檔案。</source>
        <translation>Cannot write the coordinate system of this project&apos;s grid %1; no file was written.</translation>
    </message>
    <message>
        <source>網格 %1 的圖塊不是正方形，無法合併。</source>
        <translation>The tiles of grid %1 are not square and cannot be combined.</translation>
    </message>
    <message>
        <source>專案的縮放 %1 不是網格的層級(0 到 %2): %3</source>
        <translation>The project&apos;s zoom %1 is not a level of its grid (0 to %2): %3</translation>
    </message>
    <message>
        <source>專案的網格不同，不能合併成一個圖塊集: %1 的網格是 %2，其他專案是 %3。</source>
        <translation>The projects have different grids and cannot be combined into one tile set: the grid of %1 is %2, the other projects&apos; is %3.</translation>
    </message>
    <message>
        <source>網格的第 %1 級不能與第 %2 級放進同一個 GeoPackage 圖塊矩陣集(左上角不同，或格子不是它的一半)。請把最低縮放設為 %2 以上。</source>
        <translation>Level %1 of the grid cannot share a GeoPackage tile matrix set with level %2 (another top-left corner, or cells not half its size). Please set the lowest zoom to %2 or more.</translation>
    </message>
    <message>
        <source>層級需為 A-B(A 不大於 B，都在 0 到 30 之間的整數)。</source>
        <translation>The levels must be A-B (whole numbers from 0 to 30, A not greater than B).</translation>
    </message>
    <message>
        <source>層級(--levels)已含最低縮放，不能與最低縮放(--min-zoom)並用。</source>
        <translation>The levels (--levels) include the lowest zoom and cannot be used with the lowest zoom (--min-zoom).</translation>
    </message>
    <message>
        <source>層級與重新取樣只用於 mbtiles、pmtiles、sqlitedb、rmaps、kmz 與 kmz-garmin。</source>
        <translation>Levels and resampling apply only to mbtiles, pmtiles, sqlitedb, rmaps, kmz and kmz-garmin.</translation>
    </message>
    <message>
        <source>這個專案的網格就是 Web 麥卡托，圖塊原樣複製，不重新取樣。請不要指定重新取樣。</source>
        <translation>This project&apos;s grid is Web Mercator already: its tiles are copied as they are, not resampled. Please do not choose a resampling.</translation>
    </message>
    <message>
        <source>重新取樣需為 nearest、bilinear、cubic、lanczos 或 average。</source>
        <translation>The resampling must be nearest, bilinear, cubic, lanczos or average.</translation>
    </message>
    <message>
        <source>這個專案的網格就是 Web 麥卡托，圖塊原樣複製，最高層級必須是專案的縮放 %1。</source>
        <translation>This project&apos;s grid is Web Mercator already: its tiles are copied as they are, so the top level must be the project&apos;s zoom %1.</translation>
    </message>
    <message>
        <source>最高層級 %1 比專案的圖塊粗太多，每張圖塊需要太多來源圖塊；最高層級至少要 %2。</source>
        <translation>The top level %1 is far coarser than the project&apos;s tiles: each tile would need too many source tiles. The top level must be at least %2.</translation>
    </message>
    <message>
        <source>最低縮放需在 0 到最高層級 %1 之間。</source>
        <translation>The lowest zoom must be between 0 and the top level %1.</translation>
    </message>
    <message>
        <source>這個專案(網格 %1)的範圍無法放進 Web 麥卡托，沒有寫入檔案。</source>
        <translation>This project (grid %1) lies outside what Web Mercator can hold; no file was written.</translation>
    </message>
    <message>
        <source>找不到專案的圖塊資料夾: %1</source>
        <translation>The project&apos;s tile folder was not found: %1</translation>
    </message>
    <message>
        <source>輸出資料夾不存在: %1</source>
        <translation>The output folder does not exist: %1</translation>
    </message>
    <message>
        <source>無法寫入輸出資料夾: %1</source>
        <translation>Cannot write to the output folder: %1</translation>
    </message>
    <message>
        <source>輸出檔案是唯讀的，不會取代: %1</source>
        <translation>The output file is read-only and will not be replaced: %1</translation>
    </message>
    <message>
        <source>輸出檔案已存在: %1(要取代請加上 --force)</source>
        <translation>The output file already exists: %1 (add --force to replace it)</translation>
    </message>
    <message>
        <source>「%1」已存在。要取代嗎?</source>
        <translation>&quot;%1&quot; already exists. Replace it?</translation>
    </message>
    <message>
        <source>圖像 %1 × %2 像素，超過 %3 每邊 %4 像素的上限。請改用 GeoTIFF。</source>
        <translation>The picture is %1 × %2 pixels, beyond the %3 limit of %4 pixels a side. Please use GeoTIFF.</translation>
    </message>
    <message>
        <source>圖像 %1 × %2 像素，超過 %3 每邊 %4 像素的上限。要改存成 GeoTIFF 嗎?</source>
        <translation>The picture is %1 × %2 pixels, beyond the %3 limit of %4 pixels a side. Save it as GeoTIFF instead?</translation>
    </message>
    <message>
        <source>圖像 %1 × %2 像素，超過每邊 2147483647 像素的上限。請選取較小的範圍。</source>
        <translation>The picture is %1 × %2 pixels, beyond the limit of 2147483647 pixels a side. Please select a smaller area.</translation>
    </message>
    <message>
        <source>圖塊大小 %1 像素不是 16 的倍數，無法合併成圖像。</source>
        <translation>The tile size of %1 pixels is not a multiple of 16; the tiles cannot be combined into a picture.</translation>
    </message>
    <message>
        <source>寫入 %1 失敗，沒有留下輸出檔案: %2</source>
        <translation>Writing %1 failed; no output file was left: %2</translation>
    </message>
    <message>
        <source>Garmin 裝置最多顯示 100 張 1024 × 1024 像素的圖，專案超過這個大小: 圖像縮小為 1/%1(縮放 %2)。</source>
        <translation>Garmin devices show at most 100 pictures of 1024 × 1024 pixels and the project is larger: the picture is scaled down to 1/%1 (zoom %2).</translation>
    </message>
    <message>
        <source>選取的欄列超出專案，只合併專案內的部分: 欄 %1 到 %2，列 %3 到 %4。</source>
        <translation>The selected columns and rows reach beyond the project; only the part inside it is combined: columns %1 to %2, rows %3 to %4.</translation>
    </message>
    <message>
        <source>%1 張圖塊，%2 張不同的圖像。</source>
        <translation>%1 tiles, %2 different images.</translation>
    </message>
    <message>
        <source>合併完成: %1</source>
        <translation>Combined: %1</translation>
    </message>
    <message>
        <source>%1 個圖塊無法讀取，留為透明。</source>
        <translation>%1 tiles could not be read and were left transparent.</translation>
    </message>
    <message>
        <source>%1 是單一縮放的圖像，只能合併一個專案。多個縮放請改用 %2。</source>
        <translation>%1 is a picture of a single zoom and can combine only one project. For several zooms use %2.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source> 或 </source>
        <translation> or </translation>
    </message>
</context>
<context>
    <name>CombineWindow</name>
    <message>
        <source>縮放: %1 到 %2(%3 個專案)，圖塊 %4 × %4 像素</source>
        <translation>Zoom: %1 to %2 (%3 projects), tiles %4 × %4 pixels</translation>
    </message>
    <message>
        <source>縮放: %1，圖塊 %2 × %2 像素</source>
        <translation>Zoom: %1, tiles %2 × %2 pixels</translation>
    </message>
    <message>
        <source>，網格: %1</source>
        <translation>, grid: %1</translation>
    </message>
    <message>
        <source>欄 %1 到 %2，列 %3 到 %4(%5 欄 × %6 列)</source>
        <translation>Columns %1 to %2, rows %3 to %4 (%5 columns × %6 rows)</translation>
    </message>
    <message>
        <source>圖塊數: %1，經度 %2 到 %3，緯度 %4 到 %5</source>
        <translation>Tiles: %1, longitude %2 to %3, latitude %4 to %5</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>自動(%1-%2)</source>
        <translation>auto (%1-%2)</translation>
    </message>
    <message>
        <source>計算圖塊中...</source>
        <translation>Counting tiles...</translation>
    </message>
    <message>
        <source>有圖像 %1，空白 %2，缺少 %3</source>
        <translation>With image %1, blank %2, missing %3</translation>
    </message>
    <message>
        <source>，無法讀取 %1</source>
        <translation>, unreadable %1</translation>
    </message>
    <message>
        <source>選取 %1 欄 × %2 列 = %3 個圖塊，%4 × %5 像素</source>
        <translation>Selected %1 columns × %2 rows = %3 tiles, %4 × %5 pixels</translation>
    </message>
    <message>
        <source>輸出檔案:</source>
        <translation>Output File:</translation>
    </message>
    <message>
        <source>合併中...</source>
        <translation>Combining...</translation>
    </message>
    <message>
        <source>取消中...</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>剩餘時間 %1</source>
        <translation>Time left %1</translation>
    </message>
    <message>
        <source>完成，用時 %1</source>
        <translation>Done in %1</translation>
    </message>
</context>
<context>
    <name>Georef</name>
    <message>
        <source>無法把網格 %1 的圖塊換算成經緯度。</source>
        <translation>Cannot convert the tiles of grid %1 to longitude and latitude.</translation>
    </message>
</context>
<context>
    <name>KmzWarp</name>
    <message>
        <source>GDAL 無法建立記憶體影像</source>
        <translation>GDAL cannot make an in-memory image</translation>
    </message>
    <message>
        <source>GDAL 重新取樣失敗</source>
        <translation>GDAL resampling failed</translation>
    </message>
    <message>
        <source>一張圖塊需要 %1 張來源圖塊，超過上限 %2；請用較細的層級 (--levels)。</source>
        <translation>One tile needs %1 source tiles, beyond the limit of %2; please use finer levels (--levels).</translation>
    </message>
</context>
</TS>

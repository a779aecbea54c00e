<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>AgeLegend</name>
    <message>
        <source>下載時間</source>
        <translation>Download time</translation>
    </message>
</context>
<context>
    <name>AreaPick</name>
    <message>
        <source>專案檔案已存在:
%1
請換一個專案名稱.</source>
        <translation>The project file already exists:
%1
Please choose another project name.</translation>
    </message>
</context>
<context>
    <name>MapScene</name>
    <message>
        <source>無法顯示專案:
%1
%2</source>
        <translation>Cannot show the project:
%1
%2</translation>
    </message>
    <message>
        <source>不是專案檔案:
%1
專案的網格 (%2) 沒有第 %3 級 (0 到 %4).</source>
        <translation>Not a project file:
%1
The project&apos;s grid (%2) has no level %3 (0 to %4).</translation>
    </message>
    <message>
        <source>不是專案檔案:
%1
圖塊範圍在專案網格第 %2 級之外.</source>
        <translation>Not a project file:
%1
Its tiles lie outside level %2 of the project&apos;s grid.</translation>
    </message>
    <message>
        <source>圖塊資料夾不存在: %1</source>
        <translation>Tile folder does not exist: %1</translation>
    </message>
    <message>
        <source>專案的圖塊資料夾不存在:
%1
所有圖塊都顯示為缺少.</source>
        <translation>The project&apos;s tile folder does not exist:
%1
All tiles are shown as missing.</translation>
    </message>
    <message>
        <source>此圖源的網格 %1 在這個縮放要讀的圖塊太多, 放大才會顯示它的影像.</source>
        <translation>This tile source&apos;s grid %1 needs too many tiles at this zoom; zoom in to see its imagery.</translation>
    </message>
</context>
<context>
    <name>NewProjectDialog</name>
    <message>
        <source>另存為新專案</source>
        <translation>Save as New Project</translation>
    </message>
    <message>
        <source>專案名稱:</source>
        <translation>Project name:</translation>
    </message>
    <message>
        <source>點擊選取路徑</source>
        <translation>Click to choose a folder</translation>
    </message>
    <message>
        <source>儲存路徑:</source>
        <translation>Save folder:</translation>
    </message>
    <message>
        <source>執行緒數:</source>
        <translation>Threads:</translation>
    </message>
    <message>
        <source>儲存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>選取儲存路徑</source>
        <translation>Choose the save folder</translation>
    </message>
</context>
<context>
    <name>PickPanel</name>
    <message>
        <source>按住 Shift 拖曳地圖 (或使用「選取範圍」) 以選取要下載的範圍, 或以「繪製多邊形」點出範圍, 或匯入範圍檔案.</source>
        <translation>Hold Shift and drag on the map (or use &quot;Select Area&quot;) to select the area to download, click out an area with &quot;Draw Polygon&quot;, or import an area file.</translation>
    </message>
    <message>
        <source>左經度:</source>
        <translation>West longitude:</translation>
    </message>
    <message>
        <source>右經度:</source>
        <translation>East longitude:</translation>
    </message>
    <message>
        <source>上緯度:</source>
        <translation>North latitude:</translation>
    </message>
    <message>
        <source>下緯度:</source>
        <translation>South latitude:</translation>
    </message>
    <message>
        <source>縮放:</source>
        <translation>Zoom:</translation>
    </message>
    <message>
        <source>至縮放:</source>
        <translation>To zoom:</translation>
    </message>
    <message>
        <source>圖層:</source>
        <translation>Layer:</translation>
    </message>
    <message>
        <source> 公尺</source>
        <translation> m</translation>
    </message>
    <message>
        <source>匯入的線 (軌跡、路線) 和點兩側多遠以內算是範圍; 多邊形也向外擴大這個距離</source>
        <translation>How far on each side of imported lines (tracks, routes) and points counts as the area; polygons also grow outwards by this distance</translation>
    </message>
    <message>
        <source>緩衝距離:</source>
        <translation>Buffer distance:</translation>
    </message>
    <message>
        <source>圖塊數:</source>
        <translation>Tiles:</translation>
    </message>
    <message>
        <source>估算:</source>
        <translation>Estimate:</translation>
    </message>
    <message>
        <source>另存為新專案...</source>
        <translation>Save as New Project...</translation>
    </message>
    <message>
        <source>匯入範圍檔案:</source>
        <translation>Import Area File:</translation>
    </message>
    <message>
        <source>範圍檔案(*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;所有檔案(*)</source>
        <translation>Area files (*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;All files (*)</translation>
    </message>
    <message>
        <source>範圍: 左經度 %1, 右經度 %2, 上緯度 %3, 下緯度 %4
</source>
        <translation>Area: west %1, east %2, north %3, south %4
</translation>
    </message>
    <message>
        <source>形狀範圍 (%1 個多邊形)
</source>
        <translation>Shaped area (%1 polygons)
</translation>
    </message>
    <message>
        <source>縮放 %1, %2 張圖塊</source>
        <translation>Zoom %1, %2 tiles</translation>
    </message>
    <message>
        <source>縮放 %1 至 %2 (每個縮放一個專案及一個專案集檔案), 共 %3 張圖塊</source>
        <translation>Zoom %1 to %2 (one project per zoom and one project set file), %3 tiles in all</translation>
    </message>
    <message>
        <source>請輸入專案名稱.</source>
        <translation>Please enter a project name.</translation>
    </message>
    <message>
        <source>已建立新專案:
%1
按「開始下載」在主視窗開啟它, 再按「下載」即可下載.</source>
        <translation>New project created:
%1
Press &quot;Start Download&quot; to open it in the main window, then press &quot;Download&quot; to download it.</translation>
    </message>
    <message>
        <source>正在讀取範圍檔...</source>
        <translation>Reading the area file...</translation>
    </message>
    <message>
        <source>%1 (縮放 %2 至 %3)</source>
        <translation>%1 (zoom %2 to %3)</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>已存</source>
        <translation>stored</translation>
    </message>
    <message>
        <source>空白</source>
        <translation>blank</translation>
    </message>
    <message>
        <source>缺少</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>  檔案時間 %1</source>
        <translation>  file time %1</translation>
    </message>
    <message>
        <source>  下載時間 %1</source>
        <translation>  downloaded %1</translation>
    </message>
    <message>
        <source>  大小 %1</source>
        <translation>  size %1</translation>
    </message>
    <message>
        <source>經度: %1  緯度: %2  X: %3  Y: %4  鍵: %5</source>
        <translation>Lon: %1  Lat: %2  X: %3  Y: %4  Key: %5</translation>
    </message>
    <message>
        <source>  圖塊: %1 (%2)</source>
        <translation>  Tile: %1 (%2)</translation>
    </message>
    <message>
        <source>範圍外</source>
        <translation>outside the area</translation>
    </message>
    <message>
        <source>已存: %1  空白: %2  缺少: %3  共: %4</source>
        <translation>Stored: %1  Blank: %2  Missing: %3  Total: %4</translation>
    </message>
    <message>
        <source>掃描中...  已存: %1  空白: %2  共: %3</source>
        <translation>Scanning...  Stored: %1  Blank: %2  Total: %3</translation>
    </message>
    <message>
        <source>圖源: %1</source>
        <translation>Tile source: %1</translation>
    </message>
    <message>
        <source>無法從圖塊伺服器取得圖塊: %1</source>
        <translation>Cannot get tiles from the tile server: %1</translation>
    </message>
    <message>
        <source>%1 (以檔案時間著色)</source>
        <translation>%1 (coloured by file time)</translation>
    </message>
    <message>
        <source>損壞的圖塊: %1</source>
        <translation>Damaged tiles: %1</translation>
    </message>
</context>
<context>
    <name>TileAges</name>
    <message>
        <source>一週內</source>
        <translation>Within a week</translation>
    </message>
    <message>
        <source>一個月內</source>
        <translation>Within a month</translation>
    </message>
    <message>
        <source>一年內</source>
        <translation>Within a year</translation>
    </message>
    <message>
        <source>更早</source>
        <translation>Older</translation>
    </message>
</context>
<context>
    <name>TileSourceNames</name>
    <message>
        <source>Quorvane 圖源服務</source>
        <translation>Quorvane tile service</translation>
    </message>
    <message>
        <source>Quorvane 圖源服務 (XYZ)</source>
        <translation>Quorvane tile service (XYZ)</translation>
    </message>
</context>
<context>
    <name>ViewerWindow</name>
    <message>
        <source>衛星圖片檢視器</source>
        <translation>Satellite Image Viewer</translation>
    </message>
    <message>
        <source>選取的範圍</source>
        <translation>Selected Area</translation>
    </message>
    <message>
        <source>開啟專案...</source>
        <translation>Open Project...</translation>
    </message>
    <message>
        <source>另存為新專案...</source>
        <translation>Save as New Project...</translation>
    </message>
    <message>
        <source>結束</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>地圖模式</source>
        <translation>Map Mode</translation>
    </message>
    <message>
        <source>顯示整個專案</source>
        <translation>Show Whole Project</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom In</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom Out</translation>
    </message>
    <message>
        <source>重新整理</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>修復專案</source>
        <translation>Repair Project</translation>
    </message>
    <message>
        <source>重新下載缺少、空白和損壞的圖塊</source>
        <translation>Download the missing, blank and damaged tiles again</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>向圖源查詢已存的圖塊是否有新版, 只下載改變的圖塊</source>
        <translation>Ask the tile source whether stored tiles have newer versions, and download only the changed tiles</translation>
    </message>
    <message>
        <source>開始下載</source>
        <translation>Start Download</translation>
    </message>
    <message>
        <source>在主視窗開啟這個專案, 再按「下載」即可下載</source>
        <translation>Open this project in the main window, then press &quot;Download&quot; to download it</translation>
    </message>
    <message>
        <source>選取範圍</source>
        <translation>Select Area</translation>
    </message>
    <message>
        <source>拖曳地圖以選取範圍 (或按住 Shift 拖曳)</source>
        <translation>Drag on the map to select an area (or hold Shift and drag)</translation>
    </message>
    <message>
        <source>繪製多邊形</source>
        <translation>Draw Polygon</translation>
    </message>
    <message>
        <source>點擊地圖加入頂點, 雙擊完成; Backspace 移除最後一點, Esc 取消</source>
        <translation>Click on the map to add vertices, double-click to finish; Backspace removes the last point, Esc cancels</translation>
    </message>
    <message>
        <source>匯入範圍檔案...</source>
        <translation>Import Area File...</translation>
    </message>
    <message>
        <source>GeoJSON, KML, KMZ, GPX, Shapefile 或 GeoPackage 檔案中的範圍</source>
        <translation>An area from a GeoJSON, KML, KMZ, GPX, Shapefile or GeoPackage file</translation>
    </message>
    <message>
        <source>圖塊狀態</source>
        <translation>Tile States</translation>
    </message>
    <message>
        <source>以顏色顯示每個圖塊: 綠 已存, 橙 空白, 紅 缺少, 藍灰 範圍外</source>
        <translation>Colour each tile: green stored, orange blank, red missing, blue-grey outside the area</translation>
    </message>
    <message>
        <source>依下載時間著色</source>
        <translation>Colour by Download Time</translation>
    </message>
    <message>
        <source>下載時間</source>
        <translation>Download Time</translation>
    </message>
    <message>
        <source>以顏色顯示每個已存圖塊的下載時間: 一週內、一個月內、一年內、更早</source>
        <translation>Colour each stored tile by when it was downloaded: within a week, a month, a year, or older</translation>
    </message>
    <message>
        <source>檔案(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>檢視(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>圖源(&amp;S)</source>
        <translation>Tile &amp;Source</translation>
    </message>
    <message>
        <source>開啟工程檔案:</source>
        <translation>Open Project File:</translation>
    </message>
    <message>
        <source>VEXA 工程(*.vexa *.vexaset)</source>
        <translation>VEXA projects (*.vexa *.vexaset)</translation>
    </message>
    <message>
        <source>已在主視窗開啟: %1</source>
        <translation>Opened in the main window: %1</translation>
    </message>
    <message>
        <source>主視窗無法開啟: %1</source>
        <translation>The main window cannot open: %1</translation>
    </message>
    <message>
        <source>已啟動主視窗: %1</source>
        <translation>Started the main window: %1</translation>
    </message>
    <message>
        <source>設定中選用的圖源</source>
        <translation>Tile source chosen in the settings</translation>
    </message>
    <message>
        <source> 縮放: %1 </source>
        <translation> Zoom: %1 </translation>
    </message>
    <message>
        <source>地圖中央在此圖源的範圍 (%1) 之外.</source>
        <translation>The map centre is outside this tile source&apos;s area (%1).</translation>
    </message>
    <message>
        <source>專案工具列</source>
        <translation>Project toolbar</translation>
    </message>
    <message>
        <source>地圖工具列</source>
        <translation>Map toolbar</translation>
    </message>
</context>
</TS>

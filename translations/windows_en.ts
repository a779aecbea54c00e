<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>AboutDialog</name>
    <message>
        <source>關於</source>
        <translation>About</translation>
    </message>
    <message>
        <source>內建地圖 © OpenStreetMap 貢獻者、GeoNames</source>
        <translation>Map © OpenStreetMap contributors, GeoNames</translation>
    </message>
    <message>
        <source>首頁:</source>
        <translation>Home page:</translation>
    </message>
    <message>
        <source>確定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>作者:%1</source>
        <translation>Author: %1</translation>
    </message>
</context>
<context>
    <name>AppInfo</name>
    <message>
        <source>Quorvane 開發團隊</source>
        <translation>Quorvane team</translation>
    </message>
    <message>
        <source>Quorvane 衛星地圖圖塊下載工具 — 輸入範圍、縮放與路徑後按「下載」</source>
        <translation>Enter an area, a zoom and a folder, then press Download</translation>
    </message>
</context>
<context>
    <name>ConvertDialog</name>
    <message>
        <source>度</source>
        <translation>degrees</translation>
    </message>
    <message>
        <source>分</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>轉換 &quot;度,分,秒&quot; 為 &quot;度&quot;</source>
        <translation>Convert &quot;degrees, minutes, seconds&quot; to &quot;degrees&quot;</translation>
    </message>
    <message>
        <source>  度  ,  分  ,  秒  :</source>
        <translation> Deg. , Min. , Sec. :</translation>
    </message>
    <message>
        <source>    度:</source>
        <translation> Degrees:</translation>
    </message>
    <message>
        <source>轉換</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>Input Error. (%1)</source>
        <translation>Input Error. (%1)</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>正在估計下載量...</source>
        <translation>Estimating the download...</translation>
    </message>
    <message>
        <source>正在讀取範圍檔...</source>
        <translation>Reading the area file...</translation>
    </message>
    <message>
        <source>縮放範圍錯誤: 「到」的縮放不可小於開始的縮放.</source>
        <translation>Wrong zoom range: the &quot;to&quot; zoom cannot be below the first zoom.</translation>
    </message>
    <message>
        <source>下載進行中, 請先停止下載再修復專案.</source>
        <translation>A download is running; stop it before repairing a project.</translation>
    </message>
    <message>
        <source>修復專案:</source>
        <translation>Repair project:</translation>
    </message>
    <message>
        <source>VEXA 工程(*.vexa)</source>
        <translation>VEXA projects (*.vexa)</translation>
    </message>
    <message>
        <source>下載進行中, 請先停止下載再更新專案.</source>
        <translation>A download is running; stop it before refreshing a project.</translation>
    </message>
    <message>
        <source>更新專案:</source>
        <translation>Refresh project:</translation>
    </message>
    <message>
        <source>下載進行中, 請先停止下載再整理專案.</source>
        <translation>A download is running; stop it before tidying a project.</translation>
    </message>
    <message>
        <source>正在整理專案, 請稍候.</source>
        <translation>A project is being tidied; please wait.</translation>
    </message>
    <message>
        <source>整理專案:</source>
        <translation>Tidy project:</translation>
    </message>
    <message>
        <source>現在沒有日志檔案.    </source>
        <translation>There is no log file yet.    </translation>
    </message>
    <message>
        <source>沒有程式可以開啟這個檔案, 請自行開啟:
%1</source>
        <translation>No program can open this file; please open it yourself:
%1</translation>
    </message>
    <message>
        <source>縮放 %1: %2</source>
        <translation>Zoom %1: %2</translation>
    </message>
    <message>
        <source>總計圖片: %1 (%2 個縮放)</source>
        <translation>Total tiles: %1 (%2 zooms)</translation>
    </message>
    <message>
        <source>無 (矩形)</source>
        <translation>None (rectangle)</translation>
    </message>
    <message>
        <source>範圍檔 (*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;所有檔案 (*)</source>
        <translation>Area files (*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;All files (*)</translation>
    </message>
    <message>
        <source>VEXA 工程或專案組(*.vexa *.vexaset)</source>
        <translation>VEXA projects or project sets (*.vexa *.vexaset)</translation>
    </message>
    <message>
        <source>匯入範圍:</source>
        <translation>Import area:</translation>
    </message>
    <message>
        <source>選擇圖層</source>
        <translation>Choose a layer</translation>
    </message>
    <message>
        <source>這個檔案有數個圖層, 範圍用哪一個?</source>
        <translation>This file has several layers. Which one is the area?</translation>
    </message>
    <message>
        <source>  下載  </source>
        <translation>  Download  </translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>專案名稱:</source>
        <translation>Project name:</translation>
    </message>
    <message>
        <source>開啟舊檔專案 ...</source>
        <translation>Open project ...</translation>
    </message>
    <message>
        <source>左經度:</source>
        <translation>Left lon.:</translation>
    </message>
    <message>
        <source>右經度:</source>
        <translation>Right lon.:</translation>
    </message>
    <message>
        <source>上緯度:</source>
        <translation>Top lat.:</translation>
    </message>
    <message>
        <source>下緯度:</source>
        <translation>Bottom lat.:</translation>
    </message>
    <message>
        <source>縮放:</source>
        <translation>Zoom:</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>執行緒數:</source>
        <translation>Threads:</translation>
    </message>
    <message>
        <source>儲存檔案路徑:</source>
        <translation>Save folder:</translation>
    </message>
    <message>
        <source>點擊選取路徑</source>
        <translation>Click to choose the folder</translation>
    </message>
    <message>
        <source>範圍檔:</source>
        <translation>Area file:</translation>
    </message>
    <message>
        <source>緩衝(公尺):</source>
        <translation>Buffer (m):</translation>
    </message>
    <message>
        <source>線 (軌跡) 或點的範圍: 離它們多少公尺以內</source>
        <translation>Area of lines (tracks) or points: how many metres around them</translation>
    </message>
    <message>
        <source>匯入...</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>從 GeoJSON, KML, KMZ, GPX, Shapefile 或 GeoPackage 匯入範圍</source>
        <translation>Import the area from GeoJSON, KML, KMZ, GPX, Shapefile or GeoPackage</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>回到經緯度的矩形範圍</source>
        <translation>Back to the rectangle of longitudes and latitudes</translation>
    </message>
    <message>
        <source>檔案(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>開啟舊檔專案...&amp;</source>
        <translation>Open Project...&amp;</translation>
    </message>
    <message>
        <source>匯入範圍...&amp;</source>
        <translation>Import Area...&amp;</translation>
    </message>
    <message>
        <source>清除範圍&amp;</source>
        <translation>Clear Area&amp;</translation>
    </message>
    <message>
        <source>修復專案...&amp;</source>
        <translation>Repair Project...&amp;</translation>
    </message>
    <message>
        <source>更新專案...&amp;</source>
        <translation>Refresh Project...&amp;</translation>
    </message>
    <message>
        <source>整理專案...&amp;</source>
        <translation>Tidy Project...&amp;</translation>
    </message>
    <message>
        <source>結束&amp;</source>
        <translation>Exit&amp;</translation>
    </message>
    <message>
        <source>選項(&amp;O)</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>選項...&amp;</source>
        <translation>Options...&amp;</translation>
    </message>
    <message>
        <source>圖源...&amp;</source>
        <translation>Tile Sources...&amp;</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>轉換 &quot;度,分,秒&quot;  為 &quot;度&quot;...&amp;</source>
        <translation>Convert &quot;Degrees, Minutes, Seconds&quot; to &quot;Degrees&quot;...&amp;</translation>
    </message>
    <message>
        <source>現在檢視日誌&amp;</source>
        <translation>View Log Now&amp;</translation>
    </message>
    <message>
        <source>衛星圖片檢視器&amp;</source>
        <translation>Satellite Image Viewer&amp;</translation>
    </message>
    <message>
        <source>合併圖像...&amp;</source>
        <translation>Combine Tiles...&amp;</translation>
    </message>
    <message>
        <source>下載單個圖片...&amp;</source>
        <translation>Download One Tile...&amp;</translation>
    </message>
    <message>
        <source>說明(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>使用者手冊&amp;</source>
        <translation>User Manual&amp;</translation>
    </message>
    <message>
        <source>首頁&amp;</source>
        <translation>Home Page&amp;</translation>
    </message>
    <message>
        <source>關於...&amp;</source>
        <translation>About...&amp;</translation>
    </message>
    <message>
        <source>選取儲存路徑</source>
        <translation>Choose the save folder</translation>
    </message>
    <message>
        <source>開啟工程檔案:</source>
        <translation>Open project file:</translation>
    </message>
    <message>
        <source>無法開啟專案檔案:
%1</source>
        <translation>Cannot open the project file:
%1</translation>
    </message>
    <message>
        <source>無法整理 %1</source>
        <translation>Cannot tidy %1</translation>
    </message>
    <message>
        <source>整理中: %1</source>
        <translation>Tidying: %1</translation>
    </message>
    <message>
        <source>還沒有專案檔案: 先按「下載」或開啟一個專案.</source>
        <translation>No project file yet: press Download or open a project first.</translation>
    </message>
    <message>
        <source>在檢視器中查看專案&amp;</source>
        <translation>View Project in Viewer&amp;</translation>
    </message>
    <message>
        <source>在衛星圖片檢視器中開啟正在下載的專案, 圖塊存好即顯示</source>
        <translation>Open the project being downloaded in the Satellite Image Viewer; tiles show as they are stored</translation>
    </message>
</context>
<context>
    <name>MapDataNotice</name>
    <message>
        <source>地圖資料製作中: 內建圖磚服務暫時只顯示世界圖片</source>
        <translation>Making the map data: the built-in tile service shows only the world picture for now</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>選項</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>預設儲存檔案路徑 :</source>
        <translation>Default folder :</translation>
    </message>
    <message>
        <source>預設縮放層級:</source>
        <translation>Default zoom:</translation>
    </message>
    <message>
        <source>預設執行緒數:</source>
        <translation>Default threads:</translation>
    </message>
    <message>
        <source>休眠:</source>
        <translation>Pause:</translation>
    </message>
    <message>
        <source>(秒)</source>
        <translation>(seconds)</translation>
    </message>
    <message>
        <source>介面語言:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>依系統語言</source>
        <translation>System</translation>
    </message>
    <message>
        <source>繁體中文</source>
        <translation>Traditional Chinese</translation>
    </message>
    <message>
        <source>(下次啟動時生效)</source>
        <translation>(from the next start)</translation>
    </message>
    <message>
        <source>代理設定</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>使用代理伺服器</source>
        <translation>Use a proxy server</translation>
    </message>
    <message>
        <source>代理伺服器名 (IP)</source>
        <translation>Proxy server (IP)</translation>
    </message>
    <message>
        <source>代理埠</source>
        <translation>Proxy port</translation>
    </message>
    <message>
        <source>代理使用者名</source>
        <translation>Proxy user name</translation>
    </message>
    <message>
        <source>代理密碼</source>
        <translation>Proxy password</translation>
    </message>
    <message>
        <source>圖源</source>
        <translation>Tile source</translation>
    </message>
    <message>
        <source>CA 檔案:</source>
        <translation>CA file:</translation>
    </message>
    <message>
        <source>其他專案的圖塊</source>
        <translation>Tiles of other projects</translation>
    </message>
    <message>
        <source>從同一資料夾的其他專案取得相同的圖塊</source>
        <translation>Take the same tiles from other projects of the same folder</translation>
    </message>
    <message>
        <source>不取超過</source>
        <translation>Not older</translation>
    </message>
    <message>
        <source>天前取得的圖塊 (0: 不限)</source>
        <translation>days than (0: any age)</translation>
    </message>
    <message>
        <source>確定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>選取 CA 憑證檔案</source>
        <translation>Choose a CA certificate file</translation>
    </message>
    <message>
        <source>PEM 憑證(*.pem *.crt);;所有檔案(*)</source>
        <translation>PEM certificates (*.pem *.crt);;All files (*)</translation>
    </message>
    <message>
        <source>選取儲存路徑</source>
        <translation>Choose the save folder</translation>
    </message>
</context>
<context>
    <name>ProjectHandOff</name>
    <message>
        <source>不是資料夾: %1</source>
        <translation>Not a folder: %1</translation>
    </message>
    <message>
        <source>資料夾不屬於目前的使用者: %1</source>
        <translation>The folder does not belong to the current user: %1</translation>
    </message>
    <message>
        <source>其他使用者可以進入資料夾: %1</source>
        <translation>Other users can enter the folder: %1</translation>
    </message>
</context>
<context>
    <name>RefreshDialog</name>
    <message>
        <source>無法更新: %1</source>
        <translation>Cannot refresh: %1</translation>
    </message>
    <message>
        <source>另有 %1 個專案未更新.</source>
        <translation>%1 more projects were not refreshed.</translation>
    </message>
    <message>
        <source>更新專案</source>
        <translation>Refresh Project</translation>
    </message>
    <message>
        <source>空白: 更新所有圖塊</source>
        <translation>Empty: refresh every tile</translation>
    </message>
    <message>
        <source>開始更新</source>
        <translation>Start refresh</translation>
    </message>
    <message>
        <source>只更新超過</source>
        <translation>Refresh only tiles older than</translation>
    </message>
    <message>
        <source>天的圖塊</source>
        <translation>days</translation>
    </message>
    <message>
        <source>專案組: %1</source>
        <translation>Project set: %1</translation>
    </message>
    <message>
        <source>專案: %1</source>
        <translation>Project: %1</translation>
    </message>
    <message>
        <source>更新中: %1: %2 / %3</source>
        <translation>Refreshing: %1: %2 / %3</translation>
    </message>
    <message>
        <source>更新中: %1</source>
        <translation>Refreshing: %1</translation>
    </message>
</context>
<context>
    <name>RepairDialog</name>
    <message>
        <source>修復專案</source>
        <translation>Repair Project</translation>
    </message>
    <message>
        <source>修復中: %1</source>
        <translation>Repairing: %1</translation>
    </message>
    <message>
        <source>無法修復: %1</source>
        <translation>Cannot repair: %1</translation>
    </message>
</context>
<context>
    <name>RunLogDialog</name>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>關閉</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>SingleTileDialog</name>
    <message>
        <source>下載單個圖片</source>
        <translation>Download One Tile</translation>
    </message>
    <message>
        <source>圖像:</source>
        <translation>Tile:</translation>
    </message>
    <message>
        <source>縮放:</source>
        <translation>Zoom:</translation>
    </message>
    <message>
        <source>存檔到:</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>點擊選取路徑</source>
        <translation>Click to choose the folder</translation>
    </message>
    <message>
        <source>下載</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>選取儲存路徑</source>
        <translation>Choose the save folder</translation>
    </message>
    <message>
        <source>請選取儲存圖像的路徑.</source>
        <translation>Please choose the folder to save the tile in.</translation>
    </message>
    <message>
        <source>圖像儲存到 %1</source>
        <translation>Tile saved to %1</translation>
    </message>
    <message>
        <source>取得圖像失敗.</source>
        <translation>Could not get the tile.</translation>
    </message>
</context>
<context>
    <name>SourceFromAddressDialog</name>
    <message>
        <source>從網址新增圖源</source>
        <translation>Add Tile Source from Address</translation>
    </message>
    <message>
        <source>WMTS 或 WMS 的 GetCapabilities 網址, 或 TileJSON 網址</source>
        <translation>GetCapabilities address of a WMTS or WMS, or a TileJSON address</translation>
    </message>
    <message>
        <source>讀取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>網址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>圖層:</source>
        <translation>Layer:</translation>
    </message>
    <message>
        <source>樣式:</source>
        <translation>Style:</translation>
    </message>
    <message>
        <source>圖片格式:</source>
        <translation>Image format:</translation>
    </message>
    <message>
        <source>圖塊矩陣集:</source>
        <translation>Tile matrix set:</translation>
    </message>
    <message>
        <source>座標系統:</source>
        <translation>Coordinate system:</translation>
    </message>
    <message>
        <source>名稱:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>新增</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>讀取中: %1</source>
        <translation>Reading: %1</translation>
    </message>
    <message>
        <source>(預設)</source>
        <translation>(default)</translation>
    </message>
    <message>
        <source>%1 (縮放 %2 到 %3%4)</source>
        <translation>%1 (zoom %2 to %3%4)</translation>
    </message>
    <message>
        <source>%1 無法使用: %2</source>
        <translation>%1 unusable: %2</translation>
    </message>
    <message>
        <source>%1 %2 · 縮放 %3 到 %4</source>
        <translation>%1 %2 · zoom %3 to %4</translation>
    </message>
    <message>
        <source> · 格網 %1</source>
        <translation> · grid %1</translation>
    </message>
    <message>
        <source> · 範圍 %1</source>
        <translation> · area %1</translation>
    </message>
    <message>
        <source> · 出處: %1</source>
        <translation> · attribution: %1</translation>
    </message>
    <message>
        <source>無法使用的矩陣集 %1: %2</source>
        <translation>Unusable matrix set %1: %2</translation>
    </message>
    <message>
        <source>請輸入名稱.</source>
        <translation>Please enter a name.</translation>
    </message>
    <message>
        <source>圖源清單中已有同名的圖源: %1</source>
        <translation>The list already has a tile source of this name: %1</translation>
    </message>
</context>
<context>
    <name>TileSource</name>
    <message>
        <source>圖源的格網設定有誤: %1</source>
        <translation>The tile source&apos;s grid settings are wrong: %1</translation>
    </message>
    <message>
        <source>User-Agent 不能含有控制字元.</source>
        <translation>User-Agent cannot hold control characters.</translation>
    </message>
    <message>
        <source>Referer 不能含有控制字元.</source>
        <translation>Referer cannot hold control characters.</translation>
    </message>
    <message>
        <source>找不到 CA 憑證檔案: %1</source>
        <translation>CA certificate file not found: %1</translation>
    </message>
    <message>
        <source>每秒請求數必須是 0, 或 0.001 到 10000 之間的數字: %1</source>
        <translation>Requests per second must be 0, or a number from 0.001 to 10000: %1</translation>
    </message>
    <message>
        <source>範圍必須是 &quot;西,南,東,北&quot; 四個經緯度數字: %1</source>
        <translation>The area must be four longitude/latitude numbers &quot;west,south,east,north&quot;: %1</translation>
    </message>
    <message>
        <source>無法讀取 CA 憑證檔案: %1</source>
        <translation>Cannot read the CA certificate file: %1</translation>
    </message>
    <message>
        <source>CA 憑證檔案中沒有 PEM 格式的憑證: %1</source>
        <translation>The CA certificate file holds no PEM certificate: %1</translation>
    </message>
    <message>
        <source>此圖源的格網 %1 只有縮放 0 到 %2 的圖像, 沒有縮放 %3 的圖像.</source>
        <translation>The grid %1 of this tile source has tiles for zooms 0 to %2 only, none for zoom %3.</translation>
    </message>
    <message>
        <source>此圖源只有縮放 %1 到 %2 的圖像, 沒有縮放 %3 的圖像.</source>
        <translation>This tile source has tiles for zooms %1 to %2 only, none for zoom %3.</translation>
    </message>
    <message>
        <source>此圖源的最小縮放層級是 %1, 沒有縮放 %2 的圖像.</source>
        <translation>The lowest zoom of this tile source is %1; it has no tiles for zoom %2.</translation>
    </message>
    <message>
        <source>此圖源的最大縮放層級是 %1, 沒有縮放 %2 的圖像.</source>
        <translation>The highest zoom of this tile source is %1; it has no tiles for zoom %2.</translation>
    </message>
</context>
<context>
    <name>TileSourceList</name>
    <message>
        <source>Quorvane 圖源服務</source>
        <translation>Quorvane tile service</translation>
    </message>
    <message>
        <source>本機的 tileserver, 以字母鍵定址.</source>
        <translation>The tileserver on this machine, addressed by letter keys.</translation>
    </message>
    <message>
        <source>Quorvane 圖源服務 (XYZ)</source>
        <translation>Quorvane tile service (XYZ)</translation>
    </message>
    <message>
        <source>同一服務的 XYZ 路徑, 其他程式 (QGIS, GDAL) 也用得到.</source>
        <translation>XYZ paths of the same service, usable by other programs too (QGIS, GDAL).</translation>
    </message>
</context>
<context>
    <name>TileSourcesDialog</name>
    <message>
        <source>[無法使用] %1</source>
        <translation>[unusable] %1</translation>
    </message>
    <message>
        <source>圖源</source>
        <translation>Tile Sources</translation>
    </message>
    <message>
        <source>名稱:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>{z} 縮放, {x} 列, {y} 自北起的行, {-y} 自南起的行, {q} 四叉樹數字鍵, {k} 字母鍵, {s} 子網域,
{z+1}/{z-1} 縮放加減, {m} 矩陣識別碼, {bbox} EPSG:3857 四邊, {bbox4326} 經緯度四邊</source>
        <translation>{z} zoom, {x} column, {y} row from the north, {-y} row from the south, {q} quadtree digit key, {k} letter key, {s} subdomain,
{z+1}/{z-1} zoom plus or minus one, {m} matrix identifier, {bbox} EPSG:3857 edges, {bbox4326} longitude/latitude edges</translation>
    </message>
    <message>
        <source>子網域:</source>
        <translation>Subdomains:</translation>
    </message>
    <message>
        <source>圖片格式:</source>
        <translation>Image format:</translation>
    </message>
    <message>
        <source>最大縮放:</source>
        <translation>Maximum zoom:</translation>
    </message>
    <message>
        <source>格網:</source>
        <translation>Grid:</translation>
    </message>
    <message>
        <source>每秒請求數:</source>
        <translation>Requests per second:</translation>
    </message>
    <message>
        <source>0 (不限)</source>
        <translation>0 (no limit)</translation>
    </message>
    <message>
        <source>一個下載工作的所有線程合計每秒最多發出的請求數</source>
        <translation>The most requests per second that all threads of a download send together</translation>
    </message>
    <message>
        <source>備註:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>例如服務條款: 使用前請先閱讀</source>
        <translation>For example the terms of service: read them before use</translation>
    </message>
    <message>
        <source>新增</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>從網址新增...</source>
        <translation>Add from Address...</translation>
    </message>
    <message>
        <source>刪除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>測試</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>選用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>無法使用: %1</source>
        <translation>Unusable: %1</translation>
    </message>
    <message>
        <source>每個圖源都要有名稱和地址.</source>
        <translation>Every tile source needs a name and an address.</translation>
    </message>
    <message>
        <source>%1: 每秒請求數必須是 0, 或 0.001 到 10000 之間的數字.</source>
        <translation>%1: requests per second must be 0, or a number from 0.001 to 10000.</translation>
    </message>
    <message>
        <source>至少要保留一個圖源.</source>
        <translation>Keep at least one tile source.</translation>
    </message>
    <message>
        <source>測試失敗: %1</source>
        <translation>Test failed: %1</translation>
    </message>
    <message>
        <source>測試中: %1</source>
        <translation>Testing: %1</translation>
    </message>
    <message>
        <source>測試失敗: %1
%2</source>
        <translation>Test failed: %1
%2</translation>
    </message>
    <message>
        <source>測試失敗: 收到的不是圖片 (%1 位元組)
%2</source>
        <translation>Test failed: the answer is no image (%1 bytes)
%2</translation>
    </message>
    <message>
        <source>測試成功: %1</source>
        <translation>Test passed: %1</translation>
    </message>
    <message>
        <source>下次下載使用圖源: %1</source>
        <translation>The next download uses the tile source: %1</translation>
    </message>
    <message>
        <source>Web 麥卡托</source>
        <translation>Web Mercator</translation>
    </message>
</context>
</TS>

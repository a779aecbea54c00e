<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>AreaBuffer</name>
    <message>
        <source>無法計算緩衝區</source>
        <translation>Cannot compute the buffer</translation>
    </message>
    <message>
        <source>要加緩衝區的線總長超過 %1 公里的上限</source>
        <translation>The lines to buffer are longer in all than the limit of %1 km</translation>
    </message>
    <message>
        <source>要加緩衝區的單獨點超過 %1 個的上限</source>
        <translation>There are more single points to buffer than the limit of %1</translation>
    </message>
</context>
<context>
    <name>AreaFile</name>
    <message>
        <source>沒有圖層 %1 (檔案中的圖層: %2)</source>
        <translation>no layer %1 (the file&apos;s layers: %2)</translation>
    </message>
    <message>
        <source>有多個圖層 (%1), 請指定其中一個</source>
        <translation>it has several layers (%1); choose one of them</translation>
    </message>
    <message>
        <source>無法讀取範圍檔 %1: </source>
        <translation>Cannot read the area file %1: </translation>
    </message>
    <message>
        <source>圖徵超過 %1 個的上限</source>
        <translation>more features than the limit of %1</translation>
    </message>
    <message>
        <source>點數超過 %1 個的上限</source>
        <translation>more points than the limit of %1</translation>
    </message>
    <message>
        <source>座標系統無法轉換為 WGS 84</source>
        <translation>its coordinate system cannot be converted to WGS 84</translation>
    </message>
    <message>
        <source>座標超出經緯度範圍</source>
        <translation>coordinates outside the range of longitude and latitude</translation>
    </message>
    <message>
        <source>範圍跨越 180 度經線, 不支援</source>
        <translation>the area crosses the 180° meridian, which is not supported</translation>
    </message>
    <message>
        <source>多邊形無效, 無法修正</source>
        <translation>an invalid polygon that cannot be mended</translation>
    </message>
    <message>
        <source>檔案有誤, 讀取中斷</source>
        <translation>the file has errors; reading stopped</translation>
    </message>
    <message>
        <source>線或點需要緩衝距離 (公尺)</source>
        <translation>lines or points need a buffer distance (metres)</translation>
    </message>
    <message>
        <source>沒有任何多邊形</source>
        <translation>no polygon</translation>
    </message>
    <message>
        <source>沒有任何圖形</source>
        <translation>no shape</translation>
    </message>
    <message>
        <source>無法合併多邊形</source>
        <translation>the polygons cannot be merged</translation>
    </message>
    <message>
        <source>這個多邊形無效, 無法修正</source>
        <translation>This polygon is invalid and cannot be mended</translation>
    </message>
    <message>
        <source>這個多邊形沒有面積</source>
        <translation>This polygon has no area</translation>
    </message>
</context>
<context>
    <name>AreaGeoJson</name>
    <message>
        <source>無法寫入範圍檔 %1: %2</source>
        <translation>Cannot write the area file %1: %2</translation>
    </message>
</context>
<context>
    <name>AreaOpen</name>
    <message>
        <source>%1 不是一般檔案 (具名管道、裝置或通訊端), 不能讀取</source>
        <translation>%1 is not a regular file (a named pipe, device or socket) and cannot be read</translation>
    </message>
    <message>
        <source>%1 是壓縮檔, 範圍檔只接受 KMZ 這種壓縮檔 (其他的請先解壓)</source>
        <translation>%1 is compressed; KMZ is the only compressed area file taken (unpack others first)</translation>
    </message>
    <message>
        <source>%1 超過範圍檔的大小上限 %2</source>
        <translation>%1 is larger than the area file limit of %2</translation>
    </message>
    <message>
        <source>KMZ 中沒有 KML 文件</source>
        <translation>the KMZ holds no KML document</translation>
    </message>
    <message>
        <source>KMZ 中的 KML 文件解壓後超過大小上限 %1</source>
        <translation>the KML document in the KMZ is larger than the limit of %1 unpacked</translation>
    </message>
    <message>
        <source>KMZ 無法解壓</source>
        <translation>the KMZ cannot be unpacked</translation>
    </message>
    <message>
        <source>只讀本機磁碟上的檔案, 不接受網址或 /vsi 路徑</source>
        <translation>only files on a local disk are read, not addresses or /vsi paths</translation>
    </message>
    <message>
        <source>檔案不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>不是一般檔案 (具名管道、裝置或通訊端), 不能讀取</source>
        <translation>not a regular file (a named pipe, device or socket); it cannot be read</translation>
    </message>
    <message>
        <source>不是 GDAL 能讀的向量檔 (只讀 GeoJSON、KML、KMZ、GPX、Shapefile、GeoPackage、FlatGeobuf)</source>
        <translation>not a vector file GDAL can read (GeoJSON, KML, KMZ, GPX, Shapefile, GeoPackage and FlatGeobuf are read)</translation>
    </message>
</context>
<context>
    <name>CliNew</name>
    <message>
        <source>專案組已存在: %1</source>
        <translation>Project set already exists: %1</translation>
    </message>
    <message>
        <source>專案已存在: %1</source>
        <translation>Project already exists: %1</translation>
    </message>
    <message>
        <source>%1: %2 張圖像</source>
        <translation>%1: %2 tiles</translation>
    </message>
    <message>
        <source>%1: %2 個專案</source>
        <translation>%1: %2 projects</translation>
    </message>
    <message>
        <source>注意: 這個範圍在圖源的範圍 (%1) 之外: 圖源在那裡可能沒有圖像.</source>
        <translation>Note: this area is outside the tile source&apos;s area (%1): the source may have no tiles there.</translation>
    </message>
</context>
<context>
    <name>CliRun</name>
    <message>
        <source>圖源拒絕或沒有回應: 專案組的其餘專案沒有下載.</source>
        <translation>The tile source refused or did not answer: the rest of the project set was not downloaded.</translation>
    </message>
</context>
<context>
    <name>CliShared</name>
    <message>
        <source>找不到設定檔: %1</source>
        <translation>Settings file not found: %1</translation>
    </message>
    <message>
        <source>找不到圖源: %1</source>
        <translation>Tile source not found: %1</translation>
    </message>
    <message>
        <source>圖源無法使用: %1</source>
        <translation>Tile source cannot be used: %1</translation>
    </message>
    <message>
        <source>quorvane-cli: 沒有使用 --source %1: %2 使用專案自己的圖源%3</source>
        <translation>quorvane-cli: --source %1 not used: %2 uses its own tile source%3</translation>
    </message>
</context>
<context>
    <name>CliSource</name>
    <message>
        <source>[無法使用] </source>
        <translation>[unusable] </translation>
    </message>
    <message>
        <source>圖源清單中已有同名的圖源: %1</source>
        <translation>The list of tile sources already has a source of that name: %1</translation>
    </message>
    <message>
        <source>已加入圖源 %1: %2 (縮放 %3, %4)</source>
        <translation>Added tile source %1: %2 (zoom %3, %4)</translation>
    </message>
    <message>
        <source>已加入圖源 %1: %2 (縮放 %3, %4, 格網 %5)</source>
        <translation>Added tile source %1: %2 (zoom %3, %4, grid %5)</translation>
    </message>
</context>
<context>
    <name>CliStatus</name>
    <message>
        <source>圖塊: 共 %1, 已存 %2, 空圖像 %3, 空檔 %4, 損壞 %5, 缺少 %6</source>
        <translation>Tiles: %1 in all, %2 stored, %3 blank, %4 empty files, %5 damaged, %6 missing</translation>
    </message>
    <message>
        <source>磁碟大小: %1 位元組 (%2)</source>
        <translation>Size on disk: %1 bytes (%2)</translation>
    </message>
    <message>
        <source>圖塊資料: %1 張有記錄</source>
        <translation>Tile records: %1 tiles recorded</translation>
    </message>
    <message>
        <source>圖塊資料: 無法讀取: %1</source>
        <translation>Tile records: cannot be read: %1</translation>
    </message>
    <message>
        <source>圖塊資料: 沒有 (quorvane-cli tidy 可從圖塊建立)</source>
        <translation>Tile records: none (quorvane-cli tidy can build them from the tiles)</translation>
    </message>
    <message>
        <source>專案: %1</source>
        <translation>Project: %1</translation>
    </message>
    <message>
        <source>範圍: 左經度 %1, 右經度 %2, 上緯度 %3, 下緯度 %4</source>
        <translation>Area: west longitude %1, east longitude %2, north latitude %3, south latitude %4</translation>
    </message>
    <message>
        <source>範圍形狀: %1</source>
        <translation>Area shape: %1</translation>
    </message>
    <message>
        <source>縮放: %1</source>
        <translation>Zoom: %1</translation>
    </message>
    <message>
        <source>格網: %1</source>
        <translation>Grid: %1</translation>
    </message>
    <message>
        <source>專案組: %1 (%2 個專案)</source>
        <translation>Project set: %1 (%2 projects)</translation>
    </message>
</context>
<context>
    <name>ConsoleJob</name>
    <message>
        <source>錯誤: %1</source>
        <translation>Error: %1</translation>
    </message>
</context>
<context>
    <name>CrsInfo</name>
    <message>
        <source>PROJ 不認得座標系統 %1</source>
        <translation>PROJ does not know the coordinate system %1</translation>
    </message>
    <message>
        <source>座標系統 %1 不是平面或經緯度座標系統</source>
        <translation>The coordinate system %1 is neither projected nor geographic</translation>
    </message>
</context>
<context>
    <name>FetchDescription</name>
    <message>
        <source>無法取得服務說明 (%1): %2</source>
        <translation>Cannot get the service description (%1): %2</translation>
    </message>
</context>
<context>
    <name>GridCoverage</name>
    <message>
        <source>格網沒有縮放等級 %1 (只有 0 到 %2)</source>
        <translation>The grid has no zoom level %1 (only 0 to %2)</translation>
    </message>
    <message>
        <source>範圍完全在格網縮放等級 %1 的圖磚之外</source>
        <translation>The area is wholly outside the grid&apos;s tiles at zoom level %1</translation>
    </message>
    <message>
        <source>範圍有些地方超出座標系統 %1 能表示的區域 (經度 %2, 緯度 %3)</source>
        <translation>Parts of the area are outside what the coordinate system %1 can show (longitude %2, latitude %3)</translation>
    </message>
</context>
<context>
    <name>GridKeys</name>
    <message>
        <source>格網設定 %1=%2 %3</source>
        <translation>Grid setting %1=%2 %3</translation>
    </message>
    <message>
        <source>格網第 %1 層的大小不合理</source>
        <translation>Level %1 of the grid has an unreasonable size</translation>
    </message>
    <message>
        <source>格網 %1 不是內建的格網, 也沒有 GridCrs 等設定</source>
        <translation>The grid %1 is not a built-in grid and has no GridCrs or other settings</translation>
    </message>
    <message>
        <source>不是一串數字</source>
        <translation>is not a list of numbers</translation>
    </message>
    <message>
        <source>格網 %1 缺少 GridResolutions 或 GridScales</source>
        <translation>The grid %1 lacks GridResolutions or GridScales</translation>
    </message>
    <message>
        <source>格網 %1 有 %2 層, 超過 %3 層</source>
        <translation>The grid %1 has %2 levels, more than %3</translation>
    </message>
    <message>
        <source>格網 %1 的每像素大小必須大於 0</source>
        <translation>The grid %1&apos;s size per pixel must be more than 0</translation>
    </message>
    <message>
        <source>應是一個或每層一個 &quot;x,y&quot; 左上角</source>
        <translation>should be one &quot;x,y&quot; top left corner, or one for each level</translation>
    </message>
    <message>
        <source>應是 &quot;x,y&quot; (東向座標在前)</source>
        <translation>should be &quot;x,y&quot; (easting first)</translation>
    </message>
    <message>
        <source>應是一個或每層一個大小</source>
        <translation>should be one size, or one for each level</translation>
    </message>
    <message>
        <source>應是像素數, 如 256 或 256x512</source>
        <translation>should be a number of pixels, such as 256 or 256x512</translation>
    </message>
    <message>
        <source>應是每層一個 &quot;寬x高&quot;</source>
        <translation>should be one &quot;widthxheight&quot; for each level</translation>
    </message>
    <message>
        <source>應是 &quot;minx,miny,maxx,maxy&quot;</source>
        <translation>should be &quot;minx,miny,maxx,maxy&quot;</translation>
    </message>
    <message>
        <source>不在左上角的右下方</source>
        <translation>is not below and right of the top left corner</translation>
    </message>
    <message>
        <source>的圖塊太多</source>
        <translation>has too many tiles</translation>
    </message>
    <message>
        <source>格網 %1 缺少 GridMatrixSizes 或 GridExtent</source>
        <translation>The grid %1 lacks GridMatrixSizes or GridExtent</translation>
    </message>
    <message>
        <source>應是每層一個 &quot;*&quot; 或 &quot;欄-欄:列-列&quot;</source>
        <translation>should be one &quot;*&quot; or &quot;column-column:row-row&quot; for each level</translation>
    </message>
</context>
<context>
    <name>GridProjection</name>
    <message>
        <source>PROJ 無法在 WGS 84 經緯度與 %1 之間轉換</source>
        <translation>PROJ cannot convert between WGS 84 longitude/latitude and %1</translation>
    </message>
</context>
<context>
    <name>GridWarper</name>
    <message>
        <source>GDAL 無法使用座標系統 %1</source>
        <translation>GDAL cannot use the coordinate system %1</translation>
    </message>
    <message>
        <source>一張圖塊需要 %1 張來源圖塊，超過上限 %2</source>
        <translation>One tile needs %1 source tiles, more than the limit of %2</translation>
    </message>
    <message>
        <source>GDAL 重新取樣失敗</source>
        <translation>GDAL resampling failed</translation>
    </message>
</context>
<context>
    <name>JobController</name>
    <message>
        <source>儲存失敗: %1</source>
        <translation>Saving failed: %1</translation>
    </message>
</context>
<context>
    <name>JobEstimate</name>
    <message>
        <source>超過 %1</source>
        <translation>more than %1</translation>
    </message>
    <message>
        <source>縮放 %1: %2 張</source>
        <translation>Zoom %1: %2 tiles</translation>
    </message>
    <message>
        <source>共 %1 張</source>
        <translation>Total: %1 tiles</translation>
    </message>
    <message>
        <source>預估大小: %1 (圖源沒有回應圖像, 以空白圖像的大小 %2 計算)</source>
        <translation>Estimated size: %1 (the tile source sent no tiles; counted at the blank tile&apos;s size of %2)</translation>
    </message>
    <message>
        <source>預估大小: %1 (取樣 %2 張, 平均每張 %3)</source>
        <translation>Estimated size: %1 (%2 tiles sampled, %3 per tile on average)</translation>
    </message>
    <message>
        <source>依圖源的請求速率 (每秒 %1 次): 約 %2</source>
        <translation>At the tile source&apos;s request rate (%1 per second): about %2</translation>
    </message>
    <message>
        <source>依圖源的請求速率: 圖源沒有限制速率</source>
        <translation>At the tile source&apos;s request rate: the source sets no rate limit</translation>
    </message>
    <message>
        <source>依取樣的速度 (%1 個執行緒): 約 %2</source>
        <translation>At the sampled speed (%1 threads): about %2</translation>
    </message>
    <message>
        <source>依取樣的速度: 沒有取樣</source>
        <translation>At the sampled speed: nothing sampled</translation>
    </message>
    <message>
        <source>儲存資料夾可用空間: %1</source>
        <translation>Free space in the save folder: %1</translation>
    </message>
    <message>
        <source>預估大小超過儲存資料夾的可用空間!</source>
        <translation>The estimated size is more than the free space in the save folder!</translation>
    </message>
    <message>
        <source>儲存資料夾可用空間: 不明</source>
        <translation>Free space in the save folder: unknown</translation>
    </message>
    <message>
        <source>磁碟空間不足: 預估需要 %1, %2 只剩 %3 可用. 仍要開始請加上 --force.</source>
        <translation>Not enough disk space: about %1 needed, %2 has only %3 free. Add --force to start anyway.</translation>
    </message>
    <message>
        <source>預估大小: 正在向圖源取樣...</source>
        <translation>Estimated size: sampling the tile source...</translation>
    </message>
    <message>
        <source>依取樣的速度: 正在向圖源取樣...</source>
        <translation>At the sample&apos;s speed: sampling the tile source...</translation>
    </message>
</context>
<context>
    <name>JobOutcome</name>
    <message>
        <source>這個專案的圖塊都已下載完整, 沒有要下載的圖塊.</source>
        <translation>Every tile of this project is downloaded and whole: there is nothing to download.</translation>
    </message>
    <message>
        <source>下載結束, 但專案或日志檔案無法儲存 (請看日志視窗).</source>
        <translation>The download ended, but the project or log file could not be saved (see the log window).</translation>
    </message>
</context>
<context>
    <name>JobParams</name>
    <message>
        <source>請選取儲存圖像的路徑.</source>
        <translation>Please choose the folder to save the tiles in.</translation>
    </message>
    <message>
        <source>建立目錄 %1 失敗.</source>
        <translation>Could not create the folder %1.</translation>
    </message>
    <message>
        <source>經度或維度輸入失敗!</source>
        <translation>The longitude or latitude is not a number!</translation>
    </message>
    <message>
        <source>左經度範圍 -180 到 180.</source>
        <translation>The west longitude must be from -180 to 180.</translation>
    </message>
    <message>
        <source>右經度範圍 -180 到 180.</source>
        <translation>The east longitude must be from -180 to 180.</translation>
    </message>
    <message>
        <source>上緯度範圍 -90 到 90.</source>
        <translation>The north latitude must be from -90 to 90.</translation>
    </message>
    <message>
        <source>下緯度範圍 -90 到 90.</source>
        <translation>The south latitude must be from -90 to 90.</translation>
    </message>
    <message>
        <source>左經度需要比右經度小!</source>
        <translation>The west longitude must be less than the east longitude!</translation>
    </message>
    <message>
        <source>下緯度應該比上緯度小!</source>
        <translation>The south latitude must be less than the north latitude!</translation>
    </message>
    <message>
        <source>專案名稱不可包含 &quot;/&quot; 或 &quot;..&quot;: </source>
        <translation>A project name cannot contain &quot;/&quot; or &quot;..&quot;: </translation>
    </message>
</context>
<context>
    <name>JobProgress</name>
    <message>
        <source>-- 張/秒, 剩餘 --:--:--</source>
        <translation>-- tiles/s, --:--:-- left</translation>
    </message>
    <message>
        <source>%1 張/秒, 剩餘 %2</source>
        <translation>%1 tiles/s, %2 left</translation>
    </message>
    <message>
        <source>%1: %2/%3 (%4%), %5, 空圖像 %6</source>
        <translation>%1: %2/%3 (%4%), %5, %6 blank</translation>
    </message>
    <message>
        <source>%1: 更新 %2/%3 (%4%), %5 張/秒</source>
        <translation>%1: refreshed %2/%3 (%4%), %5 tiles/s</translation>
    </message>
    <message>
        <source>%1: 磁碟上有 %2/%3 張 (%4%), 空圖像 %5, 缺少或損壞 %6</source>
        <translation>%1: %2/%3 tiles on disk (%4%), %5 blank, %6 missing or damaged</translation>
    </message>
</context>
<context>
    <name>MatrixSetFit</name>
    <message>
        <source>座標系統 %1 不是 Web 麥卡托 (EPSG:3857)</source>
        <translation>The coordinate system %1 is not Web Mercator (EPSG:3857)</translation>
    </message>
    <message>
        <source>沒有任何矩陣</source>
        <translation>No matrix at all</translation>
    </message>
    <message>
        <source>矩陣 %1 的圖塊是 %2x%3 像素, 不是 256x256</source>
        <translation>The tiles of matrix %1 are %2x%3 pixels, not 256x256</translation>
    </message>
    <message>
        <source>矩陣 %1 的比例尺 1:%2 不是 Web 麥卡托的標準比例尺</source>
        <translation>The scale 1:%2 of matrix %1 is not a standard Web Mercator scale</translation>
    </message>
    <message>
        <source>矩陣 %1 的左上角 (%2 %3) 不是 Web 麥卡托格網的左上角</source>
        <translation>The top left corner (%2 %3) of matrix %1 is not the Web Mercator grid&apos;s</translation>
    </message>
    <message>
        <source>矩陣識別碼 &quot;%1&quot; 無法記錄 (空白, 或含有逗號)</source>
        <translation>The matrix identifier &quot;%1&quot; cannot be recorded (empty, or holds a comma)</translation>
    </message>
    <message>
        <source>矩陣 %1 與 %2 是同一個縮放層級</source>
        <translation>The matrices %1 and %2 are the same zoom level</translation>
    </message>
    <message>
        <source>縮放層級不連續 (%1 到 %2 之間缺少某些層級)</source>
        <translation>The zoom levels have gaps (some levels between %1 and %2 are missing)</translation>
    </message>
    <message>
        <source>矩陣有 %1 個, 超過 %2 個</source>
        <translation>There are %1 matrices, more than %2</translation>
    </message>
    <message>
        <source>矩陣 %1 的比例尺 1:%2 不合理</source>
        <translation>The scale 1:%2 of matrix %1 is unreasonable</translation>
    </message>
    <message>
        <source>矩陣 %1 的圖塊是 %2x%3 像素, 不合理</source>
        <translation>The tiles of matrix %1 are %2x%3 pixels, which is unreasonable</translation>
    </message>
    <message>
        <source>矩陣 %1 沒有寬高 (MatrixWidth, MatrixHeight)</source>
        <translation>The matrix %1 has no width and height (MatrixWidth, MatrixHeight)</translation>
    </message>
    <message>
        <source>矩陣 %1 的左上角 (%2 %3) 不是經緯度</source>
        <translation>The top left corner (%2 %3) of matrix %1 is not in longitude and latitude</translation>
    </message>
</context>
<context>
    <name>NewProjects</name>
    <message>
        <source>磁碟空間不足: %1 個專案的檔案需要 %2 MB, %3 只剩 %4 MB 可用.</source>
        <translation>Not enough disk space: the files of %1 projects need %2 MB, %3 has only %4 MB free.</translation>
    </message>
</context>
<context>
    <name>ProjectAtWork</name>
    <message>
        <source>這個專案正在另一個程式中下載或修復, 請等它結束後再試.</source>
        <translation>This project is being downloaded or repaired by another program; try again when it has finished.</translation>
    </message>
</context>
<context>
    <name>ProjectOpen</name>
    <message>
        <source>無法開啟專案檔案:
%1</source>
        <translation>Cannot open the project file:
%1</translation>
    </message>
    <message>
        <source>不是專案檔案:
%1</source>
        <translation>Not a project file:
%1</translation>
    </message>
    <message>
        <source>檔案含有 NUL 字元.</source>
        <translation>The file contains a NUL character.</translation>
    </message>
    <message>
        <source>找不到縮放層級 ([Zoom] Zoom).</source>
        <translation>No zoom level found ([Zoom] Zoom).</translation>
    </message>
    <message>
        <source>找不到圖塊範圍 ([XY] MinX, MinY, MaxX, MaxY).</source>
        <translation>No tile range found ([XY] MinX, MinY, MaxX, MaxY).</translation>
    </message>
    <message>
        <source>圖塊範圍不正確 (MinX 大於 MaxX 或 MinY 大於 MaxY).</source>
        <translation>The tile range is wrong (MinX greater than MaxX or MinY greater than MaxY).</translation>
    </message>
    <message>
        <source>圖塊範圍在第 %1 級的格網 (行 %2 到 %3, 列 %4 到 %5) 之外.</source>
        <translation>The tile range is outside the grid of level %1 (columns %2 to %3, rows %4 to %5).</translation>
    </message>
    <message>
        <source>圖塊範圍在第 %1 級的網格 (0 到 %2) 之外.</source>
        <translation>The tile range is outside the grid of zoom %1 (0 to %2).</translation>
    </message>
</context>
<context>
    <name>ProjectRefresh</name>
    <message>
        <source>無法寫入圖塊資料庫 %1: %2</source>
        <translation>Cannot write the tile database %1: %2</translation>
    </message>
    <message>
        <source>無法移開損壞的圖塊資料庫 %1</source>
        <translation>Cannot move the damaged tile database %1 aside</translation>
    </message>
</context>
<context>
    <name>ProjectRuns</name>
    <message>
        <source>圖源拒絕或沒有回應: 專案組的其餘專案沒有更新.</source>
        <translation>The tile source refused or did not answer: the rest of the project set was not refreshed.</translation>
    </message>
</context>
<context>
    <name>ProjectSet</name>
    <message>
        <source>無法寫入專案組 %1: %2</source>
        <translation>Cannot write the project set %1: %2</translation>
    </message>
    <message>
        <source>找不到專案組: %1</source>
        <translation>Project set not found: %1</translation>
    </message>
    <message>
        <source>不是專案組檔: %1</source>
        <translation>Not a project set file: %1</translation>
    </message>
    <message>
        <source>專案組 %1 的第 %2 個專案名稱無效</source>
        <translation>Project %2 of the project set %1 has an invalid name</translation>
    </message>
    <message>
        <source>專案組 %1 的專案不存在: %2</source>
        <translation>A project of the project set %1 does not exist: %2</translation>
    </message>
    <message>
        <source>專案組 %1 的第 %2 個專案與第 %3 個是同一個專案: %4</source>
        <translation>Projects %2 and %3 of the project set %1 are the same project: %4</translation>
    </message>
</context>
<context>
    <name>ProjectShape</name>
    <message>
        <source>找不到範圍檔 %1</source>
        <translation>Area file not found: %1</translation>
    </message>
    <message>
        <source>範圍檔 %1 沒有任何多邊形</source>
        <translation>The area file %1 has no polygon</translation>
    </message>
    <message>
        <source>縮放層級範圍 0 到 %1 (格網 %2).</source>
        <translation>Zoom levels are 0 to %1 (grid %2).</translation>
    </message>
    <message>
        <source>這個範圍在格網 %1 第 %2 級的圖塊之外.</source>
        <translation>This area is outside the tiles of grid %1 at level %2.</translation>
    </message>
    <message>
        <source>專案的範圍形狀檔無法讀取, 無法分辨哪些圖塊屬於專案 (沒有下載或改動任何圖塊): </source>
        <translation>The project&apos;s area shape file cannot be read, so its tiles cannot be told apart (no tile was downloaded or changed): </translation>
    </message>
    <message>
        <source>專案的格網設定無法使用, 無法分辨它的圖塊 (沒有下載或改動任何圖塊): </source>
        <translation>The project&apos;s grid settings cannot be used, so its tiles cannot be told apart (no tile was downloaded or changed): </translation>
    </message>
</context>
<context>
    <name>ProjectSource</name>
    <message>
        <source>層級 %1 不在網格的層級 (0 到 %2) 之內.</source>
        <translation>Level %1 is not among the grid&apos;s levels (0 to %2).</translation>
    </message>
    <message>
        <source>圖塊範圍在第 %1 層的網格之外.</source>
        <translation>The tile range is outside the grid of level %1.</translation>
    </message>
    <message>
        <source>PROJ 無法把網格 %1 的圖塊範圍換算為經緯度</source>
        <translation>PROJ cannot convert the tile range of the grid %1 to longitude and latitude</translation>
    </message>
</context>
<context>
    <name>ReadDescription</name>
    <message>
        <source>WMTS 服務說明沒有 Contents</source>
        <translation>The WMTS service description has no Contents</translation>
    </message>
    <message>
        <source>不支援 WMS %1 版 (支援 1.1.1 與 1.3.0)</source>
        <translation>WMS version %1 is not supported (1.1.1 and 1.3.0 are)</translation>
    </message>
    <message>
        <source>WMS 服務說明沒有 Capability</source>
        <translation>The WMS service description has no Capability</translation>
    </message>
    <message>
        <source>JSON 格式錯誤 (第 %1 個字元: %2)</source>
        <translation>JSON syntax error (at character %1: %2)</translation>
    </message>
    <message>
        <source>TileJSON 必須是一個物件</source>
        <translation>A TileJSON must be an object</translation>
    </message>
    <message>
        <source>TileJSON 沒有 tiles 圖塊地址</source>
        <translation>The TileJSON has no tiles addresses</translation>
    </message>
    <message>
        <source>此網址回應的是網頁 (HTML), 不是服務說明文件: %1</source>
        <translation>This address answered with a web page (HTML), not a service description: %1</translation>
    </message>
    <message>
        <source>此網址回應的內容是空的: %1</source>
        <translation>This address answered with nothing: %1</translation>
    </message>
    <message>
        <source>服務說明文件格式錯誤: %1 (%2)</source>
        <translation>The service description is malformed: %1 (%2)</translation>
    </message>
    <message>
        <source>服務回報錯誤: %1 (%2)</source>
        <translation>The service reported an error: %1 (%2)</translation>
    </message>
    <message>
        <source>不是 WMTS, WMS 或 TileJSON 的服務說明文件 (根元素 %1): %2</source>
        <translation>Not a WMTS, WMS or TileJSON service description (root element %1): %2</translation>
    </message>
    <message>
        <source>服務說明文件中沒有任何圖層: %1</source>
        <translation>The service description has no layers: %1</translation>
    </message>
</context>
<context>
    <name>RunTally</name>
    <message>
        <source>本次: 儲存 %1 張</source>
        <translation>This run: %1 tiles stored</translation>
    </message>
    <message>
        <source> (其中從其他專案取得 %1 張)</source>
        <translation> (%1 of them from other projects)</translation>
    </message>
    <message>
        <source>, 已在磁碟上 %1 張</source>
        <translation>, %1 already on disk</translation>
    </message>
    <message>
        <source>, 空圖像 %1 張, 等待 %2 次, 剩下 %3 張</source>
        <translation>, %1 blank, %2 waits, %3 left</translation>
    </message>
    <message>
        <source>, 沒有回答 %1 張</source>
        <translation>, %1 unanswered</translation>
    </message>
    <message>
        <source>, 失敗 %1 張</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source> (伺服器拒絕了所有線程)</source>
        <translation> (the server refused every thread)</translation>
    </message>
    <message>
        <source>找到缺少或損壞的圖塊 %1 張, 補齊 %2 張.
</source>
        <translation>Found %1 missing or damaged tiles, filled in %2.
</translation>
    </message>
    <message>
        <source>本次儲存 %1 張, 空圖像 %2 張, 剩下 %3 張</source>
        <translation>This run stored %1 tiles, %2 blank, %3 left</translation>
    </message>
    <message>
        <source>, 其中從其他專案取得 %1 張</source>
        <translation>, %1 of them from other projects</translation>
    </message>
    <message>
        <source>
伺服器拒絕了所有線程: 請稍後再試, 或在選項中加大休眠秒數.</source>
        <translation>
The server refused every thread: try again later, or raise the sleep seconds in the options.</translation>
    </message>
    <message>
        <source>
按「下載」繼續下載剩下的圖塊.</source>
        <translation>
Press “Download” to download the tiles left.</translation>
    </message>
    <message>
        <source>
按「下載」再下載沒有回答的圖塊.</source>
        <translation>
Press “Download” to download the unanswered tiles again.</translation>
    </message>
    <message>
        <source>
按「下載」再下載失敗的圖塊.</source>
        <translation>
Press “Download” to download the failed tiles again.</translation>
    </message>
    <message>
        <source>
空圖像可用「檔案 → 修復專案...」重新下載.</source>
        <translation>
Blank tiles can be downloaded again with “File → Repair Project...”.</translation>
    </message>
    <message>
        <source>下載完成!</source>
        <translation>Download complete!</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>SourceFromDescription</name>
    <message>
        <source>此服務沒有%1 %2 (有: %3)</source>
        <translation>This service has no %1 %2 (it has: %3)</translation>
    </message>
    <message>
        <source>圖層 %1 的圖塊地址有無法填入的 %2</source>
        <translation>The tile address of layer %1 has %2, which cannot be filled in</translation>
    </message>
    <message>
        <source>圖層 %1 沒有 %2 格式的圖塊地址</source>
        <translation>Layer %1 has no tile address for the %2 format</translation>
    </message>
    <message>
        <source>, 另有 %1 個</source>
        <translation> and %1 more</translation>
    </message>
    <message>
        <source>服務說明中沒有這個矩陣集</source>
        <translation>the service description has no such matrix set</translation>
    </message>
    <message>
        <source>圖層 %1 的範圍無法換算到座標系統 %2</source>
        <translation>The extent of layer %1 cannot be converted to the coordinate system %2</translation>
    </message>
    <message>
        <source>此服務有多個圖層, 請選擇一個 (有: %1)</source>
        <translation>This service has several layers; choose one (it has: %1)</translation>
    </message>
    <message>
        <source>此服務沒有圖層 %1 (有: %2)</source>
        <translation>This service has no layer %1 (it has: %2)</translation>
    </message>
    <message>
        <source>樣式</source>
        <translation>style</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>format</translation>
    </message>
    <message>
        <source>圖層 %1 沒有任何圖片格式</source>
        <translation>Layer %1 has no picture format</translation>
    </message>
    <message>
        <source>圖層 %1 沒有矩陣集 %2 (有: %3)</source>
        <translation>Layer %1 has no matrix set %2 (it has: %3)</translation>
    </message>
    <message>
        <source>圖層 %1 沒有適用的圖塊矩陣集%2</source>
        <translation>Layer %1 has no usable tile matrix set%2</translation>
    </message>
    <message>
        <source>圖層 %1 不提供座標系統 %2 (有: %3)</source>
        <translation>Layer %1 does not offer the coordinate system %2 (it has: %3)</translation>
    </message>
    <message>
        <source>圖層 %1 不提供 Web 麥卡托 (EPSG:3857) 座標系統 (有: %2)</source>
        <translation>Layer %1 does not offer the Web Mercator (EPSG:3857) coordinate system (it has: %2)</translation>
    </message>
    <message>
        <source>圖層 %1 無法使用座標系統 %2: %3</source>
        <translation>Layer %1 cannot use the coordinate system %2: %3</translation>
    </message>
    <message>
        <source>WMS 服務說明沒有 GetMap 的地址</source>
        <translation>The WMS service description has no GetMap address</translation>
    </message>
</context>
<context>
    <name>StartPlan</name>
    <message>
        <source>這個範圍在圖源的範圍 (%1) 之外: 圖源在那裡可能沒有圖像.
仍要開始下載嗎?</source>
        <translation>This area is outside the tile source&apos;s area (%1): the source may have no tiles there.
Start the download anyway?</translation>
    </message>
    <message>
        <source>專案檔 %1 記錄的執行緒數是 %2.
改用 %3 個執行緒繼續嗎? 已下載的圖塊會保留, 只下載缺少或損壞的圖塊.</source>
        <translation>The project file %1 records %2 threads.
Continue with %3 threads? The tiles downloaded are kept; only missing or damaged tiles are downloaded.</translation>
    </message>
    <message>
        <source>專案檔 %1 已經存在, 但記錄的是另一個範圍、縮放或執行緒數.
取代它並開始新的工作嗎? 已下載的圖塊會留在同一個資料夾中.</source>
        <translation>The project file %1 already exists, but records another area, zoom or thread count.
Replace it and start a new job? The tiles downloaded stay in the same folder.</translation>
    </message>
    <message>
        <source>這個工作有 %1 張圖像: 清單檔約 %2 MB.
確定要開始下載嗎?</source>
        <translation>This job has %1 tiles: the list file is about %2 MB.
Start the download?</translation>
    </message>
</context>
<context>
    <name>TileAddress</name>
    <message>
        <source>縮放層級與矩陣識別碼的對照表有誤 (應為 &quot;縮放=識別碼&quot;, 以逗號分隔): %1</source>
        <translation>The table of zoom levels and matrix identifiers is wrong (it should be &quot;zoom=identifier&quot;, separated by commas): %1</translation>
    </message>
    <message>
        <source>圖源地址不能含有空白或控制字元: %1</source>
        <translation>A tile source&apos;s address cannot contain spaces or control characters: %1</translation>
    </message>
    <message>
        <source>圖源地址必須以 http:// 或 https:// 開頭: %1</source>
        <translation>A tile source&apos;s address must start with http:// or https://: %1</translation>
    </message>
    <message>
        <source>圖源地址沒有主機名稱: %1</source>
        <translation>The tile source&apos;s address has no host name: %1</translation>
    </message>
    <message>
        <source>圖源地址的大括號不成對: %1</source>
        <translation>The braces of the tile source&apos;s address do not pair: %1</translation>
    </message>
    <message>
        <source>圖源地址中有不認識的佔位符 {%1}: %2</source>
        <translation>The tile source&apos;s address has an unknown placeholder {%1}: %2</translation>
    </message>
    <message>
        <source>圖源地址用了 {s}, 但沒有設定子網域: %1</source>
        <translation>The tile source&apos;s address uses {s}, but no subdomains are set: %1</translation>
    </message>
    <message>
        <source>圖源地址用了 {m}, 但沒有縮放層級與矩陣識別碼的對照表: %1</source>
        <translation>The tile source&apos;s address uses {m}, but there is no table of zoom levels and matrix identifiers: %1</translation>
    </message>
    <message>
        <source>圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): %1</source>
        <translation>The tile source&apos;s address cannot tell tiles apart (it needs {z}, {x} and {y} or {-y}, or {q}, or {k}): %1</translation>
    </message>
    <message>
        <source>圖源地址沒有佔位符 (在地址後加上字母代碼) 只適用於 Web 麥卡托格網, 此圖源的格網是 %1: %2</source>
        <translation>An address without placeholders (the letter key added after it) is for the Web Mercator grid only; this source&apos;s grid is %1: %2</translation>
    </message>
    <message>
        <source>圖源地址的 {%1} 只適用於 Web 麥卡托格網, 此圖源的格網是 %2: %3</source>
        <translation>The address&apos;s {%1} is for the Web Mercator grid only; this source&apos;s grid is %2: %3</translation>
    </message>
</context>
<context>
    <name>TileCoverage</name>
    <message>
        <source>範圍在縮放等級 %1 有太多列的圖磚各不相同 (斜邊跨過超過 %2 列), 請選較低的縮放等級或較小的範圍</source>
        <translation>At zoom level %1 the area has too many rows of tiles that differ (slanted edges cross more than %2 rows); choose a lower zoom level or a smaller area</translation>
    </message>
</context>
<context>
    <name>TransportWatch</name>
    <message>
        <source>連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對</source>
        <translation>Connection refused: the server is not running, or the address has the wrong port</translation>
    </message>
    <message>
        <source>連線被中斷: 伺服器沒有回答就關閉了連線</source>
        <translation>Connection reset: the server closed the connection without answering</translation>
    </message>
    <message>
        <source>找不到主機: 請檢查圖源地址與網路</source>
        <translation>Host not found: check the tile source&apos;s address and the network</translation>
    </message>
    <message>
        <source>憑證不受信任: 在 選項 &gt; 圖源 設定 CA 檔案</source>
        <translation>Certificate not trusted: set a CA file in Options &gt; Tile source</translation>
    </message>
    <message>
        <source>無法建立 HTTPS 連線: 請檢查地址是 https 還是 http</source>
        <translation>Cannot make an HTTPS connection: check whether the address is https or http</translation>
    </message>
    <message>
        <source>不支援的協定: 圖源地址必須以 http:// 或 https:// 開頭</source>
        <translation>Unsupported protocol: the tile source&apos;s address must start with http:// or https://</translation>
    </message>
    <message>
        <source>地址格式錯誤: 請檢查圖源地址</source>
        <translation>Malformed address: check the tile source&apos;s address</translation>
    </message>
    <message>
        <source>沒有回答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>錯誤: 無法從 %1 取得圖像, 下載已停止.
%2</source>
        <translation>Error: cannot get tiles from %1; the download has stopped.
%2</translation>
    </message>
</context>
<context>
    <name>WorkerLines</name>
    <message>
        <source>錯誤: 伺服器 %1 拒絕了請求 (%2).
請稍後重試, 或檢查圖源的 User-Agent 與 Referer.</source>
        <translation>Error: the server %1 refused the request (%2).
Try again later, or check the tile source&apos;s User-Agent and Referer.</translation>
    </message>
    <message>
        <source>錯誤: 伺服器 %1 上找不到圖像 (%2).
請輸入較小的縮放層級並重試.</source>
        <translation>Error: no tile found on the server %1 (%2).
Enter a lower zoom level and try again.</translation>
    </message>
    <message>
        <source>錯誤: %1</source>
        <translation>Error: %1</translation>
    </message>
</context>
<context>
    <name>XmlTree</name>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>元素過多 (超過 %1 個)</source>
        <translation>Too many elements (more than %1)</translation>
    </message>
    <message>
        <source>第 %1 行: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>沒有任何元素</source>
        <translation>No element at all</translation>
    </message>
</context>
</TS>

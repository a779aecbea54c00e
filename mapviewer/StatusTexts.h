#pragma once
#include <QPointF>
#include <QString>

#include "settings/AppSettings.h"

namespace quorvane {

class MapScene;

// The texts of the viewer window's status line, from what the scene knows.

// Longitude, latitude, tile and key under the cursor, and an opened project's own tile
// there with its state; empty outside the world: PlaceText followed by TileText.
QString CursorText(const MapScene& scene, QPointF screen);
// Longitude, latitude, tile and key under the cursor; empty outside the world.
QString PlaceText(const MapScene& scene, QPointF screen);
// An opened project's own tile under the cursor, its state and what is known of it (the
// time, ETag and size), after two spaces; empty without a project or outside its range.
QString TileText(const MapScene& scene, QPointF screen);
// An opened project's tile counts (while the folder is scanned, without the missing ones);
// empty without a project.
QString CountsText(const MapScene& scene);
// The tile source the map shows when no project is open: "圖源: NAME", its name in the
// sources list, or its server (never a password) when the list does not have it.
QString SourceText(const AppSettings& settings);
// The tile source a run of the project fetches from: the one its file keeps (its name in
// the sources list, or its server), else the settings' chosen one as SourceText says it.
QString ProjectSourceText(const std::string& projectPath, const AppSettings& settings);

// A source's name as shown: the built-in sources' in the interface's language, a person's own
// as written. The list keeps the written name, which is what a choice is remembered by.
QString SourceName(const std::string& name);

// What went wrong: the service, the project's folder, corrupt tiles.
QString MessageText(const MapScene& scene);

}  // namespace quorvane

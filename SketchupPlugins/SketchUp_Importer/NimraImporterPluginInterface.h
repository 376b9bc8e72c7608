// The importer's own layer over the host interface: no members, so the host sees the
// plug-in object exactly as the interface it asked for.
#pragma once

#include "SketchUpImporterInterface.h"

class NimraImporterPluginInterface : public SketchUpModelImporterInterface {};

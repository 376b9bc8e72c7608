/*
 * Counts live importer objects in one process-wide int that both constructors raise and the
 * destructor lowers, so copies count like originals.
 */
#include "SketchUpImporterInterface.h"

namespace {
int liveInstances = 0;
}

SketchUpModelImporterInterface::SketchUpModelImporterInterface() { ++liveInstances; }

SketchUpModelImporterInterface::SketchUpModelImporterInterface(const SketchUpModelImporterInterface&) {
  ++liveInstances;
}

SketchUpModelImporterInterface::~SketchUpModelImporterInterface() { --liveInstances; }

int SketchUpModelImporterInterface::liveInstanceCount() { return liveInstances; }

// Our own model-building library for the importer plug-in: the SU* calls it makes to
// build and save a model. Every call answers an SUResult (SU_ERROR_NONE is zero);
// handles are opaque and checked against the live objects on every call, so a null,
// released or foreign handle is an error code, never a crash (unless a new object of the
// same kind has since taken the released one's address).
//
// Ownership: whatever a Create call makes belongs to the caller until a call hands it
// over (SUModelAddComponentDefinitions, SUModelAddMaterials, SUEntitiesAddInstance,
// SUGeometryInputAddFace, SUMaterialSetTexture, SUEntityAddAttributeDictionary); after
// that its owner releases it, and releasing it directly is refused. A call that fails
// hands nothing over. Handles got from a model (layers, entities) belong to the model.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum SUResult {
  SU_ERROR_NONE = 0,
  SU_ERROR_NULL_POINTER_INPUT,   // a required input pointer is null
  SU_ERROR_NULL_POINTER_OUTPUT,  // the pointer to write the result to is null
  SU_ERROR_INVALID_INPUT,        // a handle is not a live object of the expected kind
  SU_ERROR_INVALID_ARGUMENT,     // a value is unusable (e.g. a material of another model)
  SU_ERROR_OVERWRITE_VALID,      // the output handle already holds an object
  SU_ERROR_OUT_OF_RANGE,         // an index beyond what exists
  SU_ERROR_NOT_OWNED,            // release of an object that another object owns
  SU_ERROR_DUPLICATE,            // a dictionary of that name is already attached
  SU_ERROR_NO_DATA,              // the object holds no value of that kind
  SU_ERROR_NOT_INITIALIZED,      // called outside SUInitialize / SUTerminate
  SU_ERROR_FILE,                 // a file could not be read or written
  SU_ERROR_FAULT_INJECTED        // the test fault switch made this call fail
} SUResult;

#define SU_DECLARE_REF(Name) typedef struct Name { void* ptr; } Name;
SU_DECLARE_REF(SUModelRef)
SU_DECLARE_REF(SULayerRef)
SU_DECLARE_REF(SUEntitiesRef)
SU_DECLARE_REF(SUComponentDefinitionRef)
SU_DECLARE_REF(SUComponentInstanceRef)
SU_DECLARE_REF(SUDrawingElementRef)
SU_DECLARE_REF(SUEntityRef)
SU_DECLARE_REF(SUGeometryInputRef)
SU_DECLARE_REF(SULoopInputRef)
SU_DECLARE_REF(SUMaterialRef)
SU_DECLARE_REF(SUTextureRef)
SU_DECLARE_REF(SUAttributeDictionaryRef)
SU_DECLARE_REF(SUTypedValueRef)
#undef SU_DECLARE_REF

typedef struct SUPoint2D { double x, y; } SUPoint2D;
typedef struct SUPoint3D { double x, y, z; } SUPoint3D;

// Sixteen values, column by column: the translation is values 12 to 14.
typedef struct SUTransformation { double values[16]; } SUTransformation;

typedef struct SUColor { uint8_t red, green, blue, alpha; } SUColor;

// A face's material with the UV point of up to four of the geometry input's vertices.
typedef struct SUMaterialInput {
  size_t num_uv_coords;
  SUPoint2D uv_coords[4];
  size_t vertex_indices[4];
  SUMaterialRef material;
} SUMaterialInput;

typedef enum SUTypedValueType {
  SUTypedValueType_Empty = 0,
  SUTypedValueType_Int32,
  SUTypedValueType_String
} SUTypedValueType;

// Calls between SUInitialize and the matching SUTerminate may create objects; the two
// nest. Releases work at any time.
void SUInitialize(void);
void SUTerminate(void);

SUResult SUModelCreate(SUModelRef* model);
SUResult SUModelRelease(SUModelRef* model);
// Writes the model as a document of our own (see SkpDocument.h): to a temporary file
// beside `path`, renamed over it once complete, so a reader never sees half a model.
SUResult SUModelSaveToFile(SUModelRef model, const char* path);
// Copies up to `len` layer handles into `layers` and their number into `count`; a new
// model has the one layer "Layer0".
SUResult SUModelGetLayers(SUModelRef model, size_t len, SULayerRef layers[], size_t* count);
SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities);
SUResult SUModelAddComponentDefinitions(SUModelRef model, size_t len,
                                        const SUComponentDefinitionRef definitions[]);
SUResult SUModelAddMaterials(SUModelRef model, size_t len, const SUMaterialRef materials[]);

SUResult SUComponentDefinitionCreate(SUComponentDefinitionRef* definition);
SUResult SUComponentDefinitionRelease(SUComponentDefinitionRef* definition);
SUResult SUComponentDefinitionSetName(SUComponentDefinitionRef definition, const char* name);
SUResult SUComponentDefinitionSetDescription(SUComponentDefinitionRef definition,
                                             const char* description);
SUResult SUComponentDefinitionGetEntities(SUComponentDefinitionRef definition,
                                          SUEntitiesRef* entities);
// The instance can only be added to entities of the model that holds the definition.
SUResult SUComponentDefinitionCreateInstance(SUComponentDefinitionRef definition,
                                             SUComponentInstanceRef* instance);

SUResult SUComponentInstanceRelease(SUComponentInstanceRef* instance);
SUResult SUComponentInstanceSetTransform(SUComponentInstanceRef instance,
                                         const SUTransformation* transform);
SUDrawingElementRef SUComponentInstanceToDrawingElement(SUComponentInstanceRef instance);
// The layer must belong to the model whose entities hold the element.
SUResult SUDrawingElementSetLayer(SUDrawingElementRef element, SULayerRef layer);

// `name` may be null (an instance without a name).
SUResult SUEntitiesAddInstance(SUEntitiesRef entities, SUComponentInstanceRef instance,
                               const char* name);
// Adds the input's faces with their edges; with `weld_vertices` equal positions become one
// vertex. The input stays the caller's. Every material of the input must belong to the
// model of these entities; a bad face or index refuses the whole fill.
SUResult SUEntitiesFill(SUEntitiesRef entities, SUGeometryInputRef input, bool weld_vertices);

SUResult SUGeometryInputCreate(SUGeometryInputRef* input);
SUResult SUGeometryInputRelease(SUGeometryInputRef* input);
SUResult SUGeometryInputSetVertices(SUGeometryInputRef input, size_t count,
                                    const SUPoint3D points[]);
// Takes the loop over (and clears *loop); `added_face_index` may be null.
SUResult SUGeometryInputAddFace(SUGeometryInputRef input, SULoopInputRef* loop,
                                size_t* added_face_index);
SUResult SUGeometryInputFaceSetFrontMaterial(SUGeometryInputRef input, size_t face_index,
                                             const SUMaterialInput* material);
SUResult SUGeometryInputFaceSetBackMaterial(SUGeometryInputRef input, size_t face_index,
                                            const SUMaterialInput* material);

// A loop of vertex indices; edge i runs from its vertex i to vertex i + 1, the last edge
// back to the first vertex. A closing repeat of the first vertex is dropped.
SUResult SULoopInputCreate(SULoopInputRef* loop);
SUResult SULoopInputRelease(SULoopInputRef* loop);
SUResult SULoopInputAddVertexIndex(SULoopInputRef loop, size_t vertex_index);
SUResult SULoopInputEdgeSetSoft(SULoopInputRef loop, size_t edge_index, bool soft);
SUResult SULoopInputEdgeSetSmooth(SULoopInputRef loop, size_t edge_index, bool smooth);
SUResult SULoopInputEdgeSetHidden(SULoopInputRef loop, size_t edge_index, bool hidden);

SUResult SUMaterialCreate(SUMaterialRef* material);
SUResult SUMaterialRelease(SUMaterialRef* material);
SUResult SUMaterialSetName(SUMaterialRef material, const char* name);
SUResult SUMaterialSetColor(SUMaterialRef material, const SUColor* color);
SUResult SUMaterialSetUseOpacity(SUMaterialRef material, bool use_opacity);
// Takes the texture over, replacing (and releasing) one set before.
SUResult SUMaterialSetTexture(SUMaterialRef material, SUTextureRef texture);
SUEntityRef SUMaterialToEntity(SUMaterialRef material);

// Fails with SU_ERROR_FILE unless `file_path` names a readable, non-empty file.
SUResult SUTextureCreateFromFile(SUTextureRef* texture, const char* file_path, double s_scale,
                                 double t_scale);
SUResult SUTextureRelease(SUTextureRef* texture);

// Takes the dictionary over; an entity holds at most one dictionary of each name.
SUResult SUEntityAddAttributeDictionary(SUEntityRef entity, SUAttributeDictionaryRef dictionary);

SUResult SUAttributeDictionaryCreate(SUAttributeDictionaryRef* dictionary, const char* name);
SUResult SUAttributeDictionaryRelease(SUAttributeDictionaryRef* dictionary);
// Copies the value; setting a key again replaces its value in place.
SUResult SUAttributeDictionarySetValue(SUAttributeDictionaryRef dictionary, const char* key,
                                       SUTypedValueRef value);

SUResult SUTypedValueCreate(SUTypedValueRef* value);
SUResult SUTypedValueRelease(SUTypedValueRef* value);
SUResult SUTypedValueSetString(SUTypedValueRef value, const char* text);
SUResult SUTypedValueSetInt32(SUTypedValueRef value, int32_t number);
SUResult SUTypedValueGetType(SUTypedValueRef value, SUTypedValueType* type);

// --- Test hooks -------------------------------------------------------------------
// Objects alive right now (models and everything they own, loose handles included).
size_t SUTestLiveObjectCount(void);
// Depth of SUInitialize calls not yet matched by SUTerminate.
int SUTestInitializeDepth(void);
// Makes the `nth` call (1-based, counted from now) of `operation` (e.g. "SUModelCreate")
// answer SU_ERROR_FAULT_INJECTED without any effect. Releases, the two conversions to
// element and entity and the init calls are never failed. A new switch replaces the old.
void SUTestFailCall(const char* operation, size_t nth);
// Clears the fault switch and the call counts.
void SUTestReset(void);
// Calls of `operation` since the last SUTestReset.
size_t SUTestCallCount(const char* operation);
// Names of all operations called since the last reset, in first-call order, as one text
// of "name=count" joined by spaces. Valid until the next call of the library.
const char* SUTestCallSummary(void);
// For benchmarks: from now on (or no longer), the seconds spent inside the library's
// calls are added up, those of SUModelSaveToFile apart; switching clears both sums.
void SUTestTimeCalls(bool on);
double SUTestCallSeconds(void);
double SUTestSaveSeconds(void);

#ifdef __cplusplus
}
#endif

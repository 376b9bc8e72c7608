// Turns the record tree of either encoding into the scene: objects, their properties
// (with the file's property templates as defaults) and the connection graph. Every
// index and count is checked here once, so the scene that leaves the layer needs no
// further checks.
#include "FbxDocument.h"
#include "FbxFileBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <unordered_map>

#include <unistd.h>

namespace fbx {

using detail::Document;
using detail::Element;
using detail::ParseError;
using detail::Value;

// Used once per document through build(). The file's ids are first mapped to objects, then the
// connections link those objects by index, and last the nodes move into the scene as one tree. A
// problem that the scene cannot represent is thrown as a ParseError, while one that can be left
// out becomes a warning.
struct SceneBuilder {
    enum class Kind { Model, Mesh, Material, Attribute };
    // What a file id stands for. `index` counts in `models`, the scene's meshes or its materials,
    // depending on the kind; an Attribute has no object of its own and leaves it at 0.
    struct Object {
        Kind kind;
        std::size_t index;       // into the vector of its kind
        AttributeType attribute; // for Mesh and Attribute
    };
    struct ModelInfo {
        // Points into the document tree and is needed only to give a position when the hierarchy
        // turns out to be wrong.
        const Element *element;
        std::unique_ptr<Node> node;
        long long parent = -1; // model index, or -2 for the root, -1 while unknown
        std::vector<std::size_t> children;
        bool attributeSet = false;
    };

    // The builder keeps pointers to elements of this tree, so the document must outlive it, and no
    // element may be added or removed while it works. Moving arrays out changes only the values
    // and leaves those pointers good.
    Document &doc; // arrays move out of it into the scene
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::unordered_map<std::string, const Element *> templates; // object type -> Properties70
    std::unordered_map<std::int64_t, Object> objects;
    std::vector<ModelInfo> models;
    // Models directly below the root, in the order they were attached. The root has no ModelInfo,
    // so its children are kept here.
    std::vector<std::size_t> rootChildren;

    explicit SceneBuilder(Document &d) : doc(d) {}

    // ---- error reporting ------------------------------------------------------

    std::string positionOf(const Element &e) const
    {
        // The parser's position is a byte offset in binary files and a line number in ASCII files.
        return (doc.binary ? "byte " : "line ") + std::to_string(e.position);
    }

    [[noreturn]] void fail(const std::string &what, const Element &e, const std::string &context) const
    {
        throw ParseError(what, positionOf(e) + (context.empty() ? "" : ", in " + context));
    }

    // What the scene leaves out of a file that it still loads.
    void warn(const std::string &what, const Element &e, const std::string &context)
    {
        scene->warnings_.push_back(what + " (" + positionOf(e) + (context.empty() ? "" : ", in " + context) + ")");
    }

    // ---- value access -----------------------------------------------------------

    static std::string nameOf(const Element &e) { return detail::sanitizedUtf8(e.name); }

    static std::string objectName(const std::string &raw, bool binary)
    {
        // Binary files write "Name\0\1Class", ASCII files "Class::Name".
        std::string name = raw;
        if (binary) {
            const std::size_t sep = raw.find(std::string("\0\1", 2));
            if (sep != std::string::npos)
                name = raw.substr(0, sep);
        } else {
            // Only the first "::" separates the class, so "Model::arm::left" gives "arm::left". A
            // name without a separator is kept whole.
            const std::size_t sep = raw.find("::");
            if (sep != std::string::npos)
                name = raw.substr(sep + 2);
        }
        return detail::sanitizedUtf8(name);
    }

    // `i` counts from 0 but the message counts from 1. The text comes back as the file has it;
    // callers sanitize what they keep or show.
    std::string text(const Element &e, std::size_t i, const std::string &context) const
    {
        if (i >= e.values.size() || e.values[i].kind != Value::Kind::String)
            fail("'" + nameOf(e) + "' does not hold a text as value " + std::to_string(i + 1), e, context);
        return e.values[i].s;
    }

    double number(const Element &e, std::size_t i, const std::string &context) const
    {
        if (i >= e.values.size() || !e.values[i].isNumber())
            fail("'" + nameOf(e) + "' does not hold a number as value " + std::to_string(i + 1), e, context);
        const Value &v = e.values[i];
        return v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.d;
    }

    // Integers pass through unchanged. A real number is accepted if it is whole, so 3.0 reads as 3
    // and 3.5 fails.
    std::int64_t integer(const Element &e, std::size_t i, const std::string &context) const
    {
        if (i >= e.values.size() || !e.values[i].isNumber())
            fail("'" + nameOf(e) + "' does not hold a whole number as value " + std::to_string(i + 1), e, context);
        const Value &v = e.values[i];
        if (v.kind == Value::Kind::Int)
            return v.i;
        // Below 9.0e15 a double still holds every whole number exactly, and the cast cannot
        // overflow. The negated comparison also turns away NaN and infinity.
        if (!(std::fabs(v.d) < 9.0e15) || std::floor(v.d) != v.d)
            fail("'" + nameOf(e) + "' does not hold a whole number as value " + std::to_string(i + 1), e, context);
        return static_cast<std::int64_t>(v.d);
    }

    // A missing child gives nullptr and callers treat it as an empty array, while a child that is
    // present without holding an array is an error. The pointer leads into the tree, so a caller
    // can move the numbers out.
    Value *array(Element &owner, const char *name, const std::string &context) const
    {
        Element *e = owner.child(name);
        if (!e)
            return nullptr;
        if (e->values.empty() || !e->values[0].isArray())
            fail("'" + std::string(name) + "' is not an array", *e, context);
        return &e->values[0];
    }

    // Calls `f` with the array's numbers in the storage the parser chose for them.
    template <typename F>
    static void withNumbers(const Value &v, F f)
    {
        if (v.kind == Value::Kind::IntArray)
            f(v.ints);
        else if (v.kind == Value::Kind::LongArray)
            f(v.longs);
        else
            f(v.reals);
    }

    // Points stored for the other kind of point come back as plain numbers.
    static void flattenPoints(Value &v)
    {
        // Adds the coordinates to `reals` in file order, so the number count stays the same: three
        // Vec2 become six numbers, which can then be read as two Vec3. The swaps free the point
        // storage, where clear() would keep the memory.
        for (const Vec3 &p : v.points3)
            v.reals.insert(v.reals.end(), {p.x, p.y, p.z});
        for (const Vec2 &p : v.points2)
            v.reals.insert(v.reals.end(), {p.x, p.y});
        std::vector<Vec3>().swap(v.points3);
        std::vector<Vec2>().swap(v.points2);
    }

    // The unused pointer argument only selects the overload, so that takePoints can name the
    // storage by its point type.
    static std::vector<Vec3> &storedPoints(Value &v, Vec3 *) { return v.points3; }
    static std::vector<Vec2> &storedPoints(Value &v, Vec2 *) { return v.points2; }

    template <typename T>
    static void setPoint(Vec2 &p, const T *c)
    {
        p = {static_cast<double>(c[0]), static_cast<double>(c[1])};
    }
    template <typename T>
    static void setPoint(Vec3 &p, const T *c)
    {
        p = {static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])};
    }

    // Takes an array's numbers as points of `N` coordinates each (Vec2 or Vec3); an
    // absent array gives none. The tree keeps nothing of it.
    template <typename Point, std::size_t N>
    std::vector<Point> takePoints(Element &owner, const char *name, const char *what, const std::string &context) const
    {
        Value *v = array(owner, name, context);
        if (!v)
            return {};
        // When the parser already stored points of the wanted type, the vector moves over without
        // copying a number. Otherwise the numbers are regrouped below.
        std::vector<Point> &stored = storedPoints(*v, static_cast<Point *>(nullptr));
        if (!stored.empty()) {
            std::vector<Point> points = std::move(stored);
            v->dropArray();
            return points;
        }
        flattenPoints(*v);
        const std::size_t numbers = v->arraySize();
        // A count that does not divide evenly would leave a point with missing coordinates, so it
        // fails: 10 numbers cannot be control points, while 9 make three. It also keeps the copy
        // below within the array.
        if (numbers % N != 0)
            fail("'" + std::string(name) + "' holds " + std::to_string(numbers) + " numbers, not " + what,
                 *owner.child(name), context);
        std::vector<Point> points(numbers / N);
        withNumbers(*v, [&](const auto &in) {
            for (std::size_t i = 0; i < points.size(); ++i)
                setPoint(points[i], in.data() + N * i);
        });
        v->dropArray();
        return points;
    }

    // Takes an array of whole numbers that must fit an int; an absent array gives none.
    // A 32-bit array moves over as it is. The tree keeps nothing of it.
    std::vector<int> takeIntArray(Element &owner, const char *name, const std::string &context) const
    {
        Value *v = array(owner, name, context);
        if (!v)
            return {};
        static_assert(std::is_same<std::int32_t, int>::value, "32-bit arrays move into int vectors");
        std::vector<int> out;
        if (v->kind == Value::Kind::IntArray) {
            out = std::move(v->ints);
            v->dropArray();
            return out;
        }
        flattenPoints(*v);
        const Element &e = *owner.child(name);
        out.reserve(v->arraySize());
        // The range is checked in 64 bits before the cast, so a large index fails with its value
        // in the message and does not wrap to another one.
        auto push = [&](std::int64_t x) {
            if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
                fail("'" + std::string(name) + "' holds " + std::to_string(x) + ", outside the range of an index", e,
                     context);
            out.push_back(static_cast<int>(x));
        };
        if (v->kind == Value::Kind::LongArray) {
            for (std::int64_t x : v->longs)
                push(x);
        } else {
            for (double x : v->reals) {
                // The bound of 3.0e9 lies just outside the int range. It makes the cast to 64 bits
                // well defined and rejects NaN and infinity, and `push` then applies the exact int
                // limits.
                if (std::floor(x) != x || !(std::fabs(x) < 3.0e9))
                    fail("'" + std::string(name) + "' holds a value that is not a whole number", e, context);
                push(static_cast<std::int64_t>(x));
            }
        }
        v->dropArray();
        return out;
    }

    // ---- properties -------------------------------------------------------------

    struct Properties {
        const Element *own = nullptr;
        const Element *defaults = nullptr;
    };

    Properties propertiesOf(const Element &object, const std::string &type) const
    {
        Properties p;
        p.own = object.child("Properties70");
        const auto t = templates.find(type);
        if (t != templates.end())
            p.defaults = t->second;
        return p;
    }

    // A table's property of that name; where a table names one twice, the last counts.
    const Element *findProperty(const Properties &props, const char *name, const std::string &context) const
    {
        // The object's own table is searched first and the template only if the name is missing
        // there, so an object's value always overrides the default. The order of this list carries
        // that rule.
        for (const Element *table : {props.own, props.defaults}) {
            if (!table)
                continue;
            const Element *found = nullptr;
            for (const Element &p : table->children) {
                if (p.name != "P")
                    continue;
                if (p.values.empty() || p.values[0].kind != Value::Kind::String)
                    fail("a property has no name", p, context);
                if (p.values[0].s == name)
                    found = &p;
            }
            if (found)
                return found;
        }
        return nullptr;
    }

    // The properties a node's transform is made of, found in one pass over a table:
    // each slot holds the last property of its name.
    enum TransformSlot {
        // The order must match the names in transformPropertyName, as a slot is an index into that
        // list. TransformSlotCount stays last, because it sizes the arrays.
        SlotTranslation, SlotRotation, SlotScaling, SlotRotationOrder, SlotRotationActive, SlotPreRotation,
        SlotPostRotation, SlotRotationOffset, SlotRotationPivot, SlotScalingOffset, SlotScalingPivot,
        SlotGeometricTranslation, SlotGeometricRotation, SlotGeometricScaling, SlotInheritType,
        SlotRotationSpaceForLimitOnly, TransformSlotCount
    };
    using TransformProperties = std::array<const Element *, TransformSlotCount>;
    // Filled on the first call of readTransform and then reused, so the template is searched once
    // and not again for each model.
    TransformProperties modelDefaults{}; // the "Model" template's
    bool modelDefaultsRead = false;

    static const char *transformPropertyName(int slot)
    {
        static const char *const names[TransformSlotCount] = {
            "Lcl Translation", "Lcl Rotation", "Lcl Scaling", "RotationOrder", "RotationActive", "PreRotation",
            "PostRotation", "RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot",
            "GeometricTranslation", "GeometricRotation", "GeometricScaling", "InheritType",
            "RotationSpaceForLimitOnly"};
        return names[slot];
    }

    TransformProperties transformPropertiesOf(const Element *table, const std::string &context) const
    {
        // Built once from the slot names. Each property then needs a single lookup, where
        // findProperty would scan the table again for each of the sixteen names.
        static const std::unordered_map<std::string, int> slots = [] {
            std::unordered_map<std::string, int> m;
            for (int i = 0; i < TransformSlotCount; ++i)
                m.emplace(transformPropertyName(i), i);
            return m;
        }();
        TransformProperties found{};
        if (!table)
            return found;
        for (const Element &p : table->children) {
            if (p.name != "P")
                continue;
            if (p.values.empty() || p.values[0].kind != Value::Kind::String)
                fail("a property has no name", p, context);
            const auto slot = slots.find(p.values[0].s);
            // A later property of the same name overwrites the earlier one, which is the rule
            // findProperty follows too.
            if (slot != slots.end())
                found[static_cast<std::size_t>(slot->second)] = &p;
        }
        return found;
    }

    // Value `i` of a property as a number; the context is put together only to fail.
    double propertyNumber(const Element &p, std::size_t i, const std::string &context, int slot) const
    {
        // The two usual kinds return right away. Building the context string for each number of
        // each model would cost far more than reading it, so it happens only when number() is
        // about to fail.
        if (i < p.values.size() && p.values[i].kind == Value::Kind::Real)
            return p.values[i].d;
        if (i < p.values.size() && p.values[i].kind == Value::Kind::Int)
            return static_cast<double>(p.values[i].i);
        return number(p, i, context + " > " + transformPropertyName(slot));
    }

    double realProperty(const Properties &props, const char *name, double fallback, const std::string &context) const
    {
        const Element *p = findProperty(props, name, context);
        // Values 0 to 3 of a "P" record come before its content, with the name at 0, so a single
        // number is value 4 and a vector takes values 4 to 6.
        return p ? number(*p, 4, context + " > " + name) : fallback;
    }

    std::int64_t intProperty(const Properties &props, const char *name, std::int64_t fallback,
                             const std::string &context) const
    {
        const Element *p = findProperty(props, name, context);
        return p ? integer(*p, 4, context + " > " + name) : fallback;
    }

    Vec3 vecProperty(const Properties &props, const char *name, Vec3 fallback, const std::string &context) const
    {
        const Element *p = findProperty(props, name, context);
        if (!p)
            return fallback;
        const std::string where = context + " > " + name;
        return {number(*p, 4, where), number(*p, 5, where), number(*p, 6, where)};
    }

    // ---- sections ---------------------------------------------------------------

    void readTemplates()
    {
        const Element *defs = doc.root.child("Definitions");
        if (!defs)
            return;
        for (const Element &type : defs->children) {
            if (type.name != "ObjectType" || type.values.empty() || type.values[0].kind != Value::Kind::String)
                continue;
            // emplace keeps the first template found for an object type; a later one for the same
            // type is ignored.
            for (const Element &t : type.children)
                if (t.name == "PropertyTemplate")
                    if (const Element *p = t.child("Properties70"))
                        templates.emplace(type.values[0].s, p);
        }
    }

    void readGlobalSettings()
    {
        GlobalSettings &gs = scene->settings_;
        const Element *settings = doc.root.child("GlobalSettings");
        // Without this section the settings keep the initial values of GlobalSettings.
        if (!settings)
            return;
        const std::string ctx = "GlobalSettings";
        Properties props;
        props.own = settings->child("Properties70");
        const double unit = realProperty(props, "UnitScaleFactor", 1.0, ctx);
        // If the original unit is not given it equals the current one, which means the file has
        // not been converted.
        const double original = realProperty(props, "OriginalUnitScaleFactor", unit, ctx);
        // Written so that NaN fails the first test; infinity is caught by the second.
        for (double u : {unit, original})
            if (!(u > 0.0) || !std::isfinite(u))
                fail("the unit scale factor " + std::to_string(u) + " is not a positive length", *settings, ctx);
        gs.systemUnit.centimetres = unit;
        gs.originalSystemUnit.centimetres = original;

        // A sign that is absent or zero counts as positive. The axis must be checked before the
        // cast, since a value such as 3 would give an Axis that does not exist.
        auto signedAxis = [&](const char *axisName, std::int64_t axisDefault, const char *signName) {
            const std::int64_t axis = intProperty(props, axisName, axisDefault, ctx);
            const std::int64_t sign = intProperty(props, signName, 1, ctx);
            if (axis < 0 || axis > 2)
                fail(std::string(axisName) + " " + std::to_string(axis) + " names no axis (0, 1 or 2)", *settings, ctx);
            return SignedAxis{static_cast<Axis>(axis), sign < 0 ? -1 : 1};
        };
        AxisSystem axes;
        axes.up = signedAxis("UpAxis", 1, "UpAxisSign");
        axes.front = signedAxis("FrontAxis", 2, "FrontAxisSign");
        axes.coord = signedAxis("CoordAxis", 0, "CoordAxisSign");
        // Two roles on the same axis would leave the basis without an inverse, and
        // AxisSystem::conversionTo uses the transpose as one.
        if (axes.up.axis == axes.front.axis || axes.up.axis == axes.coord.axis || axes.front.axis == axes.coord.axis)
            fail("UpAxis, FrontAxis and CoordAxis do not name three different axes", *settings, ctx);
        // Both start out the same. Scene::convertAxisSystem later changes axisSystem only, as
        // fileAxisSystem must keep naming the system the file's data is written in.
        gs.axisSystem = axes;
        gs.fileAxisSystem = axes;
    }

    static AttributeType attributeTypeOf(const std::string &cls)
    {
        if (cls == "Null")
            return AttributeType::Null;
        if (cls == "Camera")
            return AttributeType::Camera;
        if (cls == "Light")
            return AttributeType::Light;
        if (cls == "LimbNode" || cls == "Root" || cls == "Limb")
            return AttributeType::Skeleton;
        return AttributeType::Other;
    }

    void readObjects()
    {
        Element *objs = doc.root.child("Objects");
        if (!objs)
            return;
        for (Element &o : objs->children) {
            const bool known = o.name == "Model" || o.name == "Geometry" || o.name == "Material" ||
                               o.name == "NodeAttribute";
            // Objects of other kinds get no entry in `objects`, and readConnections passes over
            // links to ids it does not find there.
            if (!known)
                continue;
            const std::string ctx = "Objects > " + o.name;
            const std::int64_t id = integer(o, 0, ctx);
            const std::string name = objectName(text(o, 1, ctx), doc.binary);
            // The class is optional. A Geometry without it is not read as a mesh and ends up as an
            // attribute of type Other.
            const std::string cls = o.values.size() > 2 && o.values[2].kind == Value::Kind::String ? o.values[2].s : "";
            const std::string named = ctx + " '" + name + "'";
            // Connections use the id 0 for the root, so an object with that id could never be told
            // apart from it.
            if (id == 0)
                fail("an object uses the id 0, which belongs to the root node", o, named);
            Object ref{};
            if (o.name == "Model") {
                ModelInfo info;
                info.element = &o;
                info.node = std::make_unique<Node>();
                info.node->id = id;
                info.node->name = name;
                info.node->transform = readTransform(o, named);
                // The index is the size before the push, that is, the place the new model is about
                // to take. Meshes and materials do the same.
                ref = {Kind::Model, models.size(), AttributeType::None};
                models.push_back(std::move(info));
            } else if (o.name == "Geometry" && cls == "Mesh") {
                auto mesh = readMesh(o, named);
                mesh->id = id;
                mesh->name = name;
                ref = {Kind::Mesh, scene->meshes_.size(), AttributeType::Mesh};
                scene->meshes_.push_back(std::move(mesh));
            } else if (o.name == "Material") {
                auto m = std::make_unique<Material>();
                m->id = id;
                m->name = name;
                if (const Element *sm = o.child("ShadingModel"))
                    m->shadingModel = detail::sanitizedUtf8(text(*sm, 0, named));
                ref = {Kind::Material, scene->materials_.size(), AttributeType::None};
                scene->materials_.push_back(std::move(m));
            } else {
                // Nothing of the object is stored, only the type that readConnections may hand to
                // a node.
                ref = {Kind::Attribute, 0, o.name == "Geometry" ? AttributeType::Other : attributeTypeOf(cls)};
            }
            // emplace leaves the first entry alone and reports the clash. The second object is
            // already in its vector by then, but the exception ends the whole load.
            if (!objects.emplace(id, ref).second)
                fail("two objects share the id " + std::to_string(id), o, named);
        }
    }

    // The templates must have been read before the first call, since the "Model" defaults are
    // looked up once and then kept. Each value comes from the model itself, else from the
    // template, else from the initial value in NodeTransform.
    NodeTransform readTransform(const Element &model, const std::string &ctx)
    {
        if (!modelDefaultsRead) {
            const auto t = templates.find("Model");
            modelDefaults = transformPropertiesOf(t == templates.end() ? nullptr : t->second, "Definitions");
            modelDefaultsRead = true;
        }
        const TransformProperties own = transformPropertiesOf(model.child("Properties70"), ctx);
        auto property = [&](int slot) {
            const Element *p = own[static_cast<std::size_t>(slot)];
            return p ? p : modelDefaults[static_cast<std::size_t>(slot)];
        };
        auto vec = [&](int slot, Vec3 fallback) {
            const Element *p = property(slot);
            return p ? Vec3{propertyNumber(*p, 4, ctx, slot), propertyNumber(*p, 5, ctx, slot),
                            propertyNumber(*p, 6, ctx, slot)}
                     : fallback;
        };
        auto whole = [&](int slot, std::int64_t fallback) {
            const Element *p = property(slot);
            if (!p)
                return fallback;
            const double x = propertyNumber(*p, 4, ctx, slot);
            if (std::floor(x) != x || !(std::fabs(x) < 9.0e15))
                integer(*p, 4, ctx + " > " + transformPropertyName(slot)); // fails with the message
            return static_cast<std::int64_t>(x);
        };
        NodeTransform t;
        t.translation = vec(SlotTranslation, t.translation);
        t.rotation = vec(SlotRotation, t.rotation);
        t.scaling = vec(SlotScaling, t.scaling);
        const std::int64_t order = whole(SlotRotationOrder, 0);
        // Checked before the cast, so that a value from the file cannot become an enum value
        // without a meaning. The inherit type below is treated the same way.
        if (order < 0 || order > 6)
            fail("RotationOrder " + std::to_string(order) + " is not a rotation order", model, ctx);
        t.rotationOrder = static_cast<RotationOrder>(order);
        t.rotationActive = whole(SlotRotationActive, 0) != 0;
        t.preRotation = vec(SlotPreRotation, t.preRotation);
        t.postRotation = vec(SlotPostRotation, t.postRotation);
        t.rotationSpaceForLimitOnly = whole(SlotRotationSpaceForLimitOnly, 0) != 0;
        t.rotationOffset = vec(SlotRotationOffset, t.rotationOffset);
        t.rotationPivot = vec(SlotRotationPivot, t.rotationPivot);
        t.scalingOffset = vec(SlotScalingOffset, t.scalingOffset);
        t.scalingPivot = vec(SlotScalingPivot, t.scalingPivot);
        t.geometricTranslation = vec(SlotGeometricTranslation, t.geometricTranslation);
        t.geometricRotation = vec(SlotGeometricRotation, t.geometricRotation);
        t.geometricScaling = vec(SlotGeometricScaling, t.geometricScaling);
        const std::int64_t inherit = whole(SlotInheritType, 0);
        if (inherit < 0 || inherit > 2)
            fail("InheritType " + std::to_string(inherit) + " is not an inherit type", model, ctx);
        t.inheritType = static_cast<InheritType>(inherit);
        return t;
    }

    MappingMode mappingOf(const Element &layer, const std::string &ctx) const
    {
        const Element *e = layer.child("MappingInformationType");
        // A layer that does not say how it is mapped is read as None, for which mappedItemCount
        // returns 0. An unknown text is an error, because guessing a mapping would tie the entries
        // to the wrong items.
        if (!e)
            return MappingMode::None;
        const std::string s = text(*e, 0, ctx);
        if (s == "ByControlPoint" || s == "ByVertice" || s == "ByVertex")
            return MappingMode::ByControlPoint;
        if (s == "ByPolygonVertex")
            return MappingMode::ByPolygonVertex;
        if (s == "ByPolygon")
            return MappingMode::ByPolygon;
        if (s == "ByEdge")
            return MappingMode::ByEdge;
        if (s == "AllSame")
            return MappingMode::AllSame;
        if (s == "NoMappingInformation" || s.empty())
            return MappingMode::None;
        fail("unknown mapping '" + detail::sanitizedUtf8(s) + "'", *e, ctx);
    }

    // The fallback differs by layer: UV elements take Direct and material elements IndexToDirect
    // when the file does not say.
    ReferenceMode referenceOf(const Element &layer, ReferenceMode fallback, const std::string &ctx) const
    {
        const Element *e = layer.child("ReferenceInformationType");
        if (!e)
            return fallback;
        const std::string s = text(*e, 0, ctx);
        if (s == "Direct")
            return ReferenceMode::Direct;
        if (s == "IndexToDirect")
            return ReferenceMode::IndexToDirect;
        if (s == "Index")
            return ReferenceMode::Index;
        fail("unknown reference mode '" + detail::sanitizedUtf8(s) + "'", *e, ctx);
    }

    // The polygons a mesh's file lists, and which of them the mesh leaves out because
    // they name a control point it does not have. Layer elements mapped by polygon
    // vertex or by polygon drop their entries of those polygons too.
    struct PolygonDrops {
        std::vector<std::size_t> fileStarts; // as the file lists them, one more than polygons
        std::vector<unsigned char> dropped;  // per polygon of the file
        bool any = false;

        // Compacts in place. `kept` never runs ahead of `i`, so no entry is overwritten before it
        // is read. With fileStarts {0, 3, 7, 10} and the middle polygon dropped, ten entries by
        // polygon vertex shrink to six (0 to 2 and 7 to 9), and three entries by polygon shrink to
        // two.
        template <typename T>
        void apply(std::vector<T> &entries, MappingMode mapping) const
        {
            // Entries by control point or by edge do not depend on which polygons stay. The test
            // of `any` is needed as well: without a drop fileStarts is empty, and the size and
            // back() used below would not hold.
            if (!any || (mapping != MappingMode::ByPolygonVertex && mapping != MappingMode::ByPolygon))
                return;
            std::size_t kept = 0;
            for (std::size_t p = 0; p + 1 < fileStarts.size(); ++p) {
                const std::size_t from = mapping == MappingMode::ByPolygon ? p : fileStarts[p];
                const std::size_t to = mapping == MappingMode::ByPolygon ? p + 1 : fileStarts[p + 1];
                for (std::size_t i = from; i < to && i < entries.size(); ++i)
                    if (!dropped[p])
                        entries[kept++] = entries[i];
            }
            // The number of entries the file's polygons account for: one per polygon, or one per
            // polygon vertex. An array that is shorter has nothing beyond it, and the loop below
            // does not run.
            const std::size_t listed = mapping == MappingMode::ByPolygon ? fileStarts.size() - 1 : fileStarts.back();
            // Entries beyond the polygons stay where they are, after the kept ones.
            for (std::size_t i = listed; i < entries.size(); ++i)
                entries[kept++] = entries[i];
            entries.resize(std::min(kept, entries.size()));
        }
    };

    std::unique_ptr<Mesh> readMesh(Element &g, const std::string &ctx)
    {
        auto mesh = std::make_unique<Mesh>();
        // The control points come first, because the check of the polygon vertices compares
        // against their number.
        mesh->controlPoints = takePoints<Vec3, 3>(g, "Vertices", "three per control point", ctx);

        // The index array becomes the polygon vertices in place: a negative entry
        // ends its polygon and stands for the control point -entry - 1.
        std::vector<int> polygonVertices = takeIntArray(g, "PolygonVertexIndex", ctx);
        // One tight pass counts the polygons and finds the highest control point named
        // (-raw - 1 is ~raw, raw ^ (raw >> 31) for a negative raw).
        std::size_t polygonEnds = 0;
        // Stays at -1 for a mesh without polygon vertices, which then takes the short branch even
        // with no control points at all.
        int highest = -1;
        for (const int raw : polygonVertices) {
            // The sign bit of a 32-bit entry is 1 exactly for the negative ones, so the sum counts
            // the end marks without a branch. For an entry of -4 the line below gives 3, the
            // control point it stands for.
            polygonEnds += static_cast<std::uint32_t>(raw) >> 31;
            highest = std::max(highest, raw ^ (raw >> 31));
        }
        // Room for one start per end mark, the leading 0 that polygonStarts must already hold, and
        // a last polygon without its mark. The entries 0, 1, -3, 2, 3 have one mark and give the
        // three starts 0, 3, 5.
        detail::reserveForArray(mesh->polygonStarts, polygonEnds + 2);
        const long long points = static_cast<long long>(mesh->controlPoints.size());
        PolygonDrops drops;
        if (highest < points) {
            // Every vertex names an existing control point: nothing to leave out.
            for (std::size_t i = 0; i < polygonVertices.size(); ++i) {
                const int raw = polygonVertices[i];
                // The sign carries the end of the polygon, so it is read from `raw` after the
                // stored entry has lost it.
                polygonVertices[i] = raw ^ (raw >> 31);
                if (raw < 0)
                    mesh->polygonStarts.push_back(i + 1);
            }
            // A last polygon without its end mark still counts as a polygon.
            if (mesh->polygonStarts.back() != polygonVertices.size())
                mesh->polygonStarts.push_back(polygonVertices.size());
        } else {
            bool polygonBroken = false;
            std::size_t firstBroken = 0;
            long long brokenPoint = 0;
            for (std::size_t i = 0; i < polygonVertices.size(); ++i) {
                const long long raw = polygonVertices[i];
                // Done in 64 bits, where negating the smallest int cannot overflow.
                const long long v = raw < 0 ? -raw - 1 : raw;
                // Only the first bad vertex of a polygon is remembered, so each dropped polygon
                // gives one warning however many of its vertices are wrong.
                if (v >= points && !polygonBroken) {
                    polygonBroken = true;
                    firstBroken = i;
                    brokenPoint = v;
                }
                polygonVertices[i] = static_cast<int>(v);
                // A last polygon without its end mark still counts as a polygon.
                if (raw < 0 || i + 1 == polygonVertices.size()) {
                    // The tables start only at the first broken polygon and take over the starts
                    // recorded so far, with each earlier polygon marked as kept. With starts {0,
                    // 3} and a break in the second polygon, fileStarts becomes {0, 3} and dropped
                    // {0}; the lines below then add the broken polygon itself.
                    if (polygonBroken && !drops.any) {
                        drops.any = true;
                        drops.fileStarts.assign(mesh->polygonStarts.begin(), mesh->polygonStarts.end());
                        drops.dropped.assign(mesh->polygonStarts.size() - 1, 0);
                    }
                    if (drops.any) {
                        drops.fileStarts.push_back(i + 1);
                        drops.dropped.push_back(polygonBroken ? 1 : 0);
                    }
                    if (polygonBroken) {
                        // The numbers count in the file and not in the finished mesh. With 4
                        // control points, the entries 0, 1, -3, 0, 9, -3 report polygon 1, whose
                        // vertex 4 names control point 9 of 4.
                        warn("polygon " + std::to_string(drops.dropped.size() - 1) + " is left out: its vertex " +
                                 std::to_string(firstBroken) + " names control point " + std::to_string(brokenPoint) +
                                 " of " + std::to_string(points),
                             *g.child("PolygonVertexIndex"), ctx);
                    }
                    mesh->polygonStarts.push_back(i + 1);
                    polygonBroken = false;
                }
            }
        }
        if (drops.any) {
            // Compact the vertices and starts of the polygons that stay.
            std::vector<std::size_t> starts{0};
            std::size_t kept = 0;
            for (std::size_t p = 0; p < drops.dropped.size(); ++p) {
                if (drops.dropped[p])
                    continue;
                // Writing never overtakes reading, as kept vertices only move towards the front.
                // Control points are not removed, so the indices themselves stay valid without
                // renumbering.
                for (std::size_t i = drops.fileStarts[p]; i < drops.fileStarts[p + 1]; ++i)
                    polygonVertices[kept++] = polygonVertices[i];
                starts.push_back(kept);
            }
            polygonVertices.resize(kept);
            // Replaces the starts collected while scanning, which still counted the dropped
            // polygons.
            mesh->polygonStarts = std::move(starts);
        }
        mesh->polygonVertices = std::move(polygonVertices);
        // Only the number of edges is kept, for layers mapped by edge; the array itself is
        // released.
        if (Value *edges = array(g, "Edges", ctx)) {
            mesh->edgeCount = edges->arraySize();
            edges->dropArray();
        }

        // Layers are read after the polygons, because `drops` must be complete before their
        // entries are filtered.
        for (Element &layer : g.children) {
            if (layer.name == "LayerElementUV")
                mesh->uvElements.push_back(readUvElement(layer, drops, ctx));
            else if (layer.name == "LayerElementMaterial")
                mesh->materialElements.push_back(readMaterialElement(layer, drops, ctx));
        }
        auto byLayer = [](const auto &a, const auto &b) { return a.layerIndex < b.layerIndex; };
        // Stable, so layers with the same index keep the order of the file.
        std::stable_sort(mesh->uvElements.begin(), mesh->uvElements.end(), byLayer);
        std::stable_sort(mesh->materialElements.begin(), mesh->materialElements.end(), byLayer);
        return mesh;
    }

    int layerIndexOf(const Element &layer, const std::string &ctx) const
    {
        if (layer.values.empty())
            return 0;
        const std::int64_t i = integer(layer, 0, ctx);
        if (i < 0 || i > 1000000)
            fail("the layer index " + std::to_string(i) + " is out of range", layer, ctx);
        return static_cast<int>(i);
    }

    // Items beyond the UV entries, and those whose index is -1, have no UV (see
    // UvElement::uvOf); any other index must name a UV.
    UvElement readUvElement(Element &layer, const PolygonDrops &drops, const std::string &meshCtx) const
    {
        UvElement uv;
        uv.layerIndex = layerIndexOf(layer, meshCtx);
        const std::string ctx = meshCtx + " > LayerElementUV " + std::to_string(uv.layerIndex);
        if (const Element *n = layer.child("Name"))
            uv.name = detail::sanitizedUtf8(text(*n, 0, ctx));
        uv.mapping = mappingOf(layer, ctx);
        uv.reference = referenceOf(layer, ReferenceMode::Direct, ctx);
        uv.directArray = takePoints<Vec2, 2>(layer, "UV", "two per UV", ctx);
        // With an index array, only the indices follow the polygons. The UV entries may be shared
        // between polygons and have to keep their places, or the remaining indices would name
        // other UVs.
        if (uv.indexed()) {
            uv.indexArray = takeIntArray(layer, "UVIndex", ctx);
            // Checked before the drop, so the position in a message is the one in the file. This
            // also means that a wrong index fails the load even if its polygon is left out.
            checkIndices(uv.indexArray, uv.directArray.size(), "UV", layer, ctx);
            drops.apply(uv.indexArray, uv.mapping);
        } else {
            drops.apply(uv.directArray, uv.mapping);
        }
        return uv;
    }

    // Polygons beyond the index array have no material (see materialIndexOf).
    MaterialElement readMaterialElement(Element &layer, const PolygonDrops &drops, const std::string &meshCtx) const
    {
        MaterialElement m;
        m.layerIndex = layerIndexOf(layer, meshCtx);
        const std::string ctx = meshCtx + " > LayerElementMaterial " + std::to_string(m.layerIndex);
        m.mapping = mappingOf(layer, ctx);
        m.reference = referenceOf(layer, ReferenceMode::IndexToDirect, ctx);
        // The indices count in the materials of a node, which are not known until the connections
        // are read, so no upper limit is tested here. Node::material returns nullptr for an index
        // outside its list.
        m.indexArray = takeIntArray(layer, "Materials", ctx);
        drops.apply(m.indexArray, m.mapping);
        return m;
    }

    void checkIndices(const std::vector<int> &indices, std::size_t directCount, const char *what,
                      const Element &layer, const std::string &ctx) const
    {
        // Index + 1 lies in [0, directCount] for every index that is valid.
        std::uint64_t worst = 0;
        // Turns both limits into one comparison without an early exit. With 4 entries, the index 3
        // gives 4 and passes, 4 gives 5 and fails, -1 gives 0 and passes, and -2 wraps to the
        // largest unsigned value and fails.
        for (const int index : indices)
            worst = std::max(worst, static_cast<std::uint64_t>(static_cast<std::int64_t>(index) + 1));
        if (worst <= directCount)
            return;
        // Runs only once something is known to be wrong, to find the first bad index for the
        // message.
        for (std::size_t i = 0; i < indices.size(); ++i)
            if (indices[i] < -1 || (indices[i] >= 0 && static_cast<std::size_t>(indices[i]) >= directCount))
                fail(std::string(what) + " index " + std::to_string(i) + " is " + std::to_string(indices[i]) +
                         ", outside the " + std::to_string(directCount) + " entries",
                     layer, ctx);
    }

    // ---- connections ------------------------------------------------------------

    void readConnections()
    {
        // Needs all objects to be in `objects` already. The order of the links matters: it sets
        // the order of children and materials, and decides which parent or mesh wins.
        const Element *conns = doc.root.child("Connections");
        if (!conns)
            return;
        for (const Element &c : conns->children) {
            if (c.name != "C")
                continue;
            const std::string ctx = "Connections";
            const std::string kind = text(c, 0, ctx);
            if (kind != "OO")
                continue; // object to property links carry nothing this layer reads
            const std::int64_t childId = integer(c, 1, ctx);
            const std::int64_t parentId = integer(c, 2, ctx);
            const auto child = objects.find(childId);
            if (child == objects.end())
                continue; // an object of a kind this layer does not keep
            const Object &co = child->second;
            // The root takes only models; a mesh, material or attribute linked to it is not
            // attached to any node.
            if (parentId == 0) {
                if (co.kind == Kind::Model)
                    setParent(co.index, -2);
                continue;
            }
            const auto parent = objects.find(parentId);
            if (parent == objects.end() || parent->second.kind != Kind::Model)
                continue;
            const std::size_t pm = parent->second.index;
            switch (co.kind) {
            case Kind::Model:
                // A link from a model to itself is ignored, so the model stays without a parent
                // and buildHierarchy can still place it below the root.
                if (co.index != pm)
                    setParent(co.index, static_cast<long long>(pm));
                break;
            case Kind::Mesh:
            case Kind::Attribute: {
                // The first attribute names the node's type, but a mesh beats any
                // other attribute, so a node that has one always shows it.
                Node &n = *models[pm].node;
                // An attribute followed by a mesh ends as Mesh through this branch, and a mesh
                // followed by an attribute stays Mesh because attributeSet is already true. A
                // second mesh changes nothing, as the first one is kept.
                if (co.kind == Kind::Mesh && !n.mesh) {
                    n.mesh = scene->meshes_[co.index].get();
                    n.attributeType = AttributeType::Mesh;
                } else if (!models[pm].attributeSet) {
                    n.attributeType = co.attribute;
                }
                models[pm].attributeSet = true;
                break;
            }
            case Kind::Material: {
                auto &mats = models[pm].node->materials;
                const Material *m = scene->materials_[co.index].get();
                // Material indices count in this list, so its order is that of the links. A
                // material linked twice keeps its first place and takes no second one.
                if (std::find(mats.begin(), mats.end(), m) == mats.end())
                    mats.push_back(m);
                break;
            }
            }
        }
    }

    // Records the link on both sides, and buildHierarchy relies on the two agreeing. `parent` is a
    // model index or -2 for the root; -1 must not be passed, as it is used as an index in the last
    // branch.
    void setParent(std::size_t model, long long parent)
    {
        if (models[model].parent != -1)
            return; // the first parent wins
        models[model].parent = parent;
        if (parent == -2)
            rootChildren.push_back(model);
        else
            models[static_cast<std::size_t>(parent)].children.push_back(model);
    }

    // Checks that every chain of parents ends at the root and then moves the nodes into the scene.
    // After the first loop no parent is -1, which the walk needs, since it uses every value other
    // than -2 as an index.
    void buildHierarchy()
    {
        // Nodes that name no parent hang below the root, as a scene has one tree.
        for (std::size_t i = 0; i < models.size(); ++i)
            if (models[i].parent == -1)
                setParent(i, -2);

        // A parent chain that loops never reaches the root; find such chains without
        // walking any node twice.
        std::vector<unsigned char> state(models.size(), 0); // 0 new, 1 on the current path, 2 reaches the root
        std::vector<std::size_t> path;
        for (std::size_t start = 0; start < models.size(); ++start) {
            path.clear();
            std::size_t i = start;
            // Climbs until it meets a node seen before or one directly below the root. As each
            // node leaves state 0 only once, the whole search takes time in proportion to the
            // number of models.
            while (state[i] == 0) {
                state[i] = 1;
                path.push_back(i);
                if (models[i].parent == -2)
                    break;
                i = static_cast<std::size_t>(models[i].parent);
            }
            // Stopping at a node of the current path means the chain came back to itself, unless
            // that node hangs below the root and ended the loop there. With A below B and B below
            // A, the walk goes A, B and meets A again in state 1.
            if (state[i] == 1 && models[i].parent != -2)
                fail("node '" + models[i].node->name + "' is its own ancestor", *models[i].element, "Connections");
            for (std::size_t k : path)
                state[k] = 2;
        }

        // Parents before children, children in connection order.
        Node &root = *scene->nodes_.front();
        // Holds pointers to the child lists in `models`, which is not resized from here on. The
        // vector grows while it is read, hence the loop by index; an iterator would not survive a
        // reallocation.
        std::vector<std::pair<Node *, const std::vector<std::size_t> *>> queue{{&root, &rootChildren}};
        for (std::size_t q = 0; q < queue.size(); ++q) {
            Node *parent = queue[q].first;
            for (std::size_t childIndex : *queue[q].second) {
                ModelInfo &info = models[childIndex];
                Node *n = info.node.get();
                n->parent = parent;
                parent->children.push_back(n);
                // Moves the ownership but not the node, so the pointers just stored in `parent`
                // and `children` stay good. Going level by level gives the order that
                // updateGlobalTransforms depends on.
                scene->nodes_.push_back(std::move(info.node));
                queue.emplace_back(n, &info.children);
            }
        }
    }

    // The order of the steps is fixed: transforms need the templates, links need the objects, the
    // tree needs the links, and the global matrices need nodes sorted with parents first. The
    // scene is moved out at the end, so a builder cannot be used a second time.
    std::unique_ptr<Scene> build()
    {
        scene->fileVersion_ = doc.version;
        scene->fileIsBinary_ = doc.binary;
        readTemplates();
        readGlobalSettings();
        readObjects();
        readConnections();
        buildHierarchy();
        scene->updateGlobalTransforms();
        return std::move(scene);
    }
};

namespace {

LoadResult failure(std::string what, std::string where)
{
    LoadResult r;
    r.error.what = std::move(what);
    r.error.where = std::move(where);
    return r;
}

// `source`, when given, brings the input in as the parser asks for it.
LoadResult load(const void *data, std::size_t size, const LoadOptions &options, detail::InputSource *source)
{
    // Everything thrown while parsing and building ends here as a failed result, so callers check
    // the result and need no handler for bad input. The specific handlers come before the one for
    // std::exception, which would otherwise catch bad_alloc too.
    try {
        if (size == 0)
            return failure("the file is empty", "");
        if (size > options.maxFileBytes)
            return failure("the file is larger than the limit of " + std::to_string(options.maxFileBytes) + " bytes",
                           "");
        const auto *bytes = static_cast<const unsigned char *>(data);
        if (source)
            source->require(std::min<std::size_t>(size, 64)); // enough to tell the encoding
        // Looks only at bytes that have arrived; with a source, the rest of the buffer may not be
        // filled yet.
        const bool binary = detail::looksBinary(bytes, std::min(size, source ? source->available() : size));
        // Text input is brought in whole before its parser starts, while the binary parser
        // receives the source and can ask for more as it goes.
        if (source && !binary)
            source->require(size);
        Document doc = binary ? detail::parseBinary(bytes, size, options, source)
                              : detail::parseAscii(static_cast<const char *>(data), size, options, source);
        LoadResult r;
        // The document lives until the end of this block, longer than the builder that refers to
        // it.
        r.scene = SceneBuilder(doc).build();
        return r;
    } catch (const ParseError &e) {
        return failure(e.what(), e.where);
    } catch (const std::bad_alloc &) {
        return failure("not enough memory to read the file", "");
    } catch (const std::exception &e) {
        return failure(std::string("the file could not be read: ") + e.what(), "");
    }
}

} // namespace

// A quarter of the physical memory, at most 2 GiB: a machine with 4 GiB gets 1 GiB, and one with
// 16 GiB gets the full 2 GiB. It is worked out on the first call and stays the same for the rest
// of the process.
std::uint64_t defaultArrayMemoryBudget()
{
    static const std::uint64_t budget = [] {
        constexpr std::uint64_t cap = 2ull << 30;
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
        // sysconf returns -1 when it cannot tell, and the cast below would turn that into a huge
        // number, so the cap is used.
        if (pages <= 0 || pageBytes <= 0)
            return cap;
        return std::min(cap, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes) / 4);
    }();
    return budget;
}

LoadResult loadMemory(const void *data, std::size_t size, const LoadOptions &options)
{
    // No source is passed, so all `size` bytes must already be present at `data`.
    return load(data, size, options, nullptr);
}

// Failures to open or read name the path, while errors found in the content carry the position
// that load() reports.
LoadResult loadFile(const std::string &path, const LoadOptions &options)
{
    try {
        const std::string shownPath = detail::sanitizedUtf8(path);
        detail::FileBytes file;
        switch (file.open(path, options.maxFileBytes)) {
        case detail::FileBytes::Status::CannotOpen:
            return failure("the file cannot be opened", shownPath);
        case detail::FileBytes::Status::TooLarge:
            return failure("the file is larger than the limit of " + std::to_string(options.maxFileBytes) + " bytes",
                           shownPath);
        case detail::FileBytes::Status::CannotRead:
            return failure("the file cannot be read", shownPath);
        case detail::FileBytes::Status::Read:
            break;
        }
        // `file` serves both as the buffer and as the source that fills it on demand, so it has to
        // stay alive until load() returns.
        return load(file.data(), file.size(), options, &file);
    } catch (const std::bad_alloc &) {
        return failure("not enough memory to read the file", detail::sanitizedUtf8(path));
    }
}

} // namespace fbx

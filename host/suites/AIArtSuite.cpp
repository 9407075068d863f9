// "AI Art Suite" 13: the art tree, user attributes and the paint order.
//
// Tree queries walk as the host's own art tree lists objects: first child = the frontmost member, next sibling =
// the object directly behind. A layer's top-level objects have no parent: the layer is no art object to the module.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kSuiteArt.name;
const int32_t kVer = kSuiteArt.version;
Op opLayerOf(kName, kVer, "GetLayerOfArt");
Op opGetAttr(kName, kVer, "GetArtUserAttr");
Op opSetAttr(kName, kVer, "SetArtUserAttr");
Op opReorder(kName, kVer, "ReorderArt");
Op opParent(kName, kVer, "GetArtParent");
Op opFirstChild(kName, kVer, "GetArtFirstChild");
Op opSibling(kName, kVer, "GetArtSibling");

ASErr GetLayerOfArt(AIArtHandle a, AILayerHandle* layer) {
    Call c(opLayerOf, {art(a)});
    if (c.failed()) return c.code();
    int i = c.host.artIndex(a);
    if (i < 0 || !outPtr(c, layer)) return c.result(kBadParameterErr);
    *layer = Host::layerHandle(c.host.doc.art(i).layer);
    c.out(kit::layer(*layer));
    return c.result(kNoErr);
}

ASErr GetArtUserAttr(AIArtHandle a, ASInt32 which, ASInt32* attr) {
    Call c(opGetAttr, {art(a), num(which)});
    if (c.failed()) return c.code();
    int i = c.host.artIndex(a);
    if (i < 0 || !outPtr(c, attr)) return c.result(kBadParameterErr);
    *attr = static_cast<ASInt32>(c.host.doc.art(i).attrs & static_cast<uint32_t>(which));
    c.out(num(*attr));
    return c.result(kNoErr);
}

ASErr SetArtUserAttr(AIArtHandle a, ASInt32 which, ASInt32 attr) {
    Call c(opSetAttr, {art(a), num(which), num(attr)});
    if (c.failed()) return c.code();
    int i = c.host.artIndex(a);
    if (i < 0) return c.result(kBadParameterErr);
    uint32_t mask = static_cast<uint32_t>(which) & kAttrAll;
    c.host.history.willChange(c.host.doc);
    Art& o = c.host.doc.art(i);
    o.attrs = (o.attrs & ~mask) | (static_cast<uint32_t>(attr) & mask);
    return c.result(kNoErr);
}

ASErr ReorderArt(AIArtHandle a, ASInt16 order, AIArtHandle ref) {
    Call c(opReorder, {art(a), words(order == kPlacementAbove ? "above" : order == kPlacementBelow ? "below" : std::to_string(order)),
                       art(ref)});
    if (c.failed()) return c.code();
    int i = c.host.artIndex(a);
    int r = c.host.artIndex(ref);
    if (i < 0 || r < 0) return c.result(kBadParameterErr);
    c.host.history.willChange(c.host.doc);
    std::string why = c.host.doc.reorder(i, order, r);
    if (!why.empty()) {
        c.out(words("refused: " + why));
        return c.result(kBadParameterErr);
    }
    return c.result(kNoErr);
}

ASErr treeQuery(const Op& op, AIArtHandle a, AIArtHandle* out, int (*pick)(const Document&, int)) {
    Call c(op, {art(a)});
    if (c.failed()) return c.code();
    int i = c.host.artIndex(a);
    if (i < 0 || !outPtr(c, out)) return c.result(kBadParameterErr);
    *out = Host::artHandle(pick(c.host.doc, i));
    c.out(art(*out));
    return c.result(kNoErr);
}

ASErr GetArtParent(AIArtHandle a, AIArtHandle* parent) {
    return treeQuery(opParent, a, parent, [](const Document& d, int i) { return d.art(i).parent; });
}
ASErr GetArtFirstChild(AIArtHandle a, AIArtHandle* child) {
    return treeQuery(opFirstChild, a, child, [](const Document& d, int i) { return d.firstChild(i); });
}
ASErr GetArtSibling(AIArtHandle a, AIArtHandle* sibling) {
    return treeQuery(opSibling, a, sibling, [](const Document& d, int i) { return d.nextSibling(i); });
}

const AIArtSuite kSuite = {guarded<GetLayerOfArt>, guarded<GetArtUserAttr>,   guarded<SetArtUserAttr>,
                           guarded<ReorderArt>,    guarded<GetArtParent>,     guarded<GetArtFirstChild>,
                           guarded<GetArtSibling>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

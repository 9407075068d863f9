// "AI Layer Suite" 11: the layers, front to back, and their lock state.
#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

const char* kName = kSuiteLayer.name;
const int32_t kVer = kSuiteLayer.version;
Op opNext(kName, kVer, "GetNextLayer");
Op opGetEditable(kName, kVer, "GetLayerEditable");
Op opSetEditable(kName, kVer, "SetLayerEditable");
Op opDeselect(kName, kVer, "DeselectArtOnLayer");

ASErr GetNextLayer(AILayerHandle l, AILayerHandle* next) {
    Call c(opNext, {layer(l)});
    if (c.failed()) return c.code();
    if (!outPtr(c, next)) return c.result(kBadParameterErr);
    int n;
    if (l == nullptr) {
        n = c.host.doc.firstLayer();
    } else {
        int i = c.host.layerIndex(l);
        if (i < 0) return c.result(kBadParameterErr);
        n = c.host.doc.nextLayer(i);
    }
    *next = Host::layerHandle(n);
    c.out(layer(*next));
    return c.result(kNoErr);
}

ASErr GetLayerEditable(AILayerHandle l, AIBoolean* editable) {
    Call c(opGetEditable, {layer(l)});
    if (c.failed()) return c.code();
    int i = c.host.layerIndex(l);
    if (i < 0 || !outPtr(c, editable)) return c.result(kBadParameterErr);
    *editable = c.host.doc.layer(i).editable ? c.host.trueValue : 0;
    c.out(num(*editable));
    return c.result(kNoErr);
}

ASErr SetLayerEditable(AILayerHandle l, AIBoolean editable) {
    Call c(opSetEditable, {layer(l), num(editable)});
    if (c.failed()) return c.code();
    int i = c.host.layerIndex(l);
    if (i < 0) return c.result(kBadParameterErr);
    c.host.history.willChange(c.host.doc);
    c.host.doc.layer(i).editable = editable != 0;
    return c.result(kNoErr);
}

ASErr DeselectArtOnLayer(AILayerHandle l) {
    Call c(opDeselect, {layer(l)});
    if (c.failed()) return c.code();
    int i = c.host.layerIndex(l);
    if (i < 0) return c.result(kBadParameterErr);
    c.host.history.willChange(c.host.doc);
    c.host.doc.deselectLayer(i);
    return c.result(kNoErr);
}

const AILayerSuite kSuite = {guarded<GetNextLayer>, guarded<GetLayerEditable>, guarded<SetLayerEditable>,
                             guarded<DeselectArtOnLayer>};
SuiteRegistration reg(kName, kVer, &kSuite);

}  // namespace
}  // namespace host

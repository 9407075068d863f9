// The "Error Dialog": a failed host call shown with its message from the error code list and its code.
#include "ErrorReport.h"

#include <cstring>

#include "PellistraResources.h"
#include "SuiteTable.h"

namespace {

const char kErrorDialogName[] = "Error Dialog";
const ASInt32 kOkItem = 1, kMessageItem = 2, kCodeItem = 3;

void HOSTAPI ErrorOkNotify(ADMItemRef item, ADMNotifierRef notifier)
{
    sADMItem->DefaultNotify(item, notifier);
}

bool IsNumberText(const char* text)
{
    return text[0] == '-' || (text[0] >= '0' && text[0] <= '9');
}

// The real cut toward zero, kept to what a 32-bit integer holds; anything else stands for 0.
ASInt32 TruncateToInt32(AIReal value)
{
    double v = static_cast<double>(value);
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<ASInt32>(v);
}

}  // namespace

bool ToLengthPrefixed(char* text)
{
    size_t n = std::strlen(text);
    if (n > 255) return false;
    std::memmove(text + 1, text, n);
    text[0] = static_cast<char>(static_cast<unsigned char>(n));
    return true;
}

void FromLengthPrefixed(char* text)
{
    size_t n = static_cast<unsigned char>(text[0]);
    std::memmove(text, text + 1, n);
    text[n] = '\0';
}

ASErr CodeFromListText(const char* text)
{
    if (IsNumberText(text)) {
        char buffer[257];
        std::strncpy(buffer, text, 255);
        buffer[255] = '\0';
        ToLengthPrefixed(buffer);
        AIReal value = 0;
        if (sAIUser6 != nullptr) sAIUser6->LengthPrefixedToReal(reinterpret_cast<const unsigned char*>(buffer), &value);
        // Numeric entries stand for 16-bit codes.
        return static_cast<ASInt16>(static_cast<uint16_t>(TruncateToInt32(value) & 0xFFFF));
    }
    uint32_t code = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        if (!ended && text[i] == '\0') ended = true;  // never read past the terminator
        code = (code << 8) | (ended ? 0u : static_cast<unsigned char>(text[i]));
    }
    return static_cast<ASErr>(code);
}

void CodeToText(ASErr code, char* out, size_t capacity)
{
    out[0] = '\0';
    if (capacity == 0) return;
    ASInt32 upper = code >> 16;
    if (upper == 0 || upper == -1) {
        unsigned char digits[257];
        digits[0] = 0;
        if (sAIUser6 != nullptr) sAIUser6->RealToLengthPrefixed(static_cast<AIReal>(code), 0, digits);
        digits[256] = 0;
        FromLengthPrefixed(reinterpret_cast<char*>(digits));
        std::strncpy(out, reinterpret_cast<const char*>(digits), capacity - 1);
        out[capacity - 1] = '\0';
        return;
    }
    char four[5] = {static_cast<char>((code >> 24) & 0xFF), static_cast<char>((code >> 16) & 0xFF),
                    static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF), '\0'};
    std::strncpy(out, four, capacity - 1);
    out[capacity - 1] = '\0';
}

void ReportError(PluginMessage* message, ASErr code)
{
    if (code == kNoErr || code == kCanceledErr) return;
    // The dialog needs the dialog manager's basic, dialog and item suites.
    if (sADMBasic == nullptr || sADMDialog == nullptr || sADMItem == nullptr) return;

    char entry[256];
    ASInt32 index = 1;
    bool found = false;
    for (;;) {
        entry[0] = '\0';
        ASErr error = sADMBasic->GetIndexString(message->selfRef, ERROR_CODE_LIST_ID, index, entry, 255);
        entry[255] = '\0';
        if (error != kNoErr || entry[0] == '\0') break;
        if (CodeFromListText(entry) == code) {
            found = true;
            break;
        }
        index += 2;
    }
    // Without a single pair there is no message to fall back on (entry 0 is a note, never a message).
    if (!found && index == 1) return;

    ErrorReport report;
    report.text[0] = '\0';
    ASInt32 messageIndex = found ? index + 1 : index - 1;
    if (sADMBasic->GetIndexString(message->selfRef, ERROR_CODE_LIST_ID, messageIndex, report.text,
                                  sizeof report.text) != kNoErr)
        return;
    report.text[sizeof report.text - 1] = '\0';
    CodeToText(code, report.codeText, sizeof report.codeText);
    ShowErrorDialog(message, &report);
}

ASErr ShowErrorDialog(PluginMessage* message, ErrorReport* report)
{
    sADMDialog->Modal(message->selfRef, kErrorDialogName, ERROR_DIALOG_ID, 0, InitErrorDialog, report, 0);
    return kNoErr;
}

ASErr HOSTAPI InitErrorDialog(ADMDialogRef dialog)
{
    ADMItemRef ok = sADMDialog->GetItem(dialog, kOkItem);
    if (ok != nullptr) sADMItem->SetNotifyProc(ok, ErrorOkNotify);
    ErrorReport* report = static_cast<ErrorReport*>(sADMDialog->GetUserData(dialog));
    if (report == nullptr) return kNoErr;
    // An item the host could not give us is left as the template has it.
    ADMItemRef text = sADMDialog->GetItem(dialog, kMessageItem);
    if (text != nullptr) sADMItem->SetText(text, report->text);
    ADMItemRef code = sADMDialog->GetItem(dialog, kCodeItem);
    if (code != nullptr) sADMItem->SetText(code, report->codeText);
    return kNoErr;
}

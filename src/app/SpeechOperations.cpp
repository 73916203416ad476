/*
 * Runs the console's UZW speech-chip operations on the ICP writer page. Each function reads its
 * inputs from ctx.request, sets the page's run options through PrepareSpeechRun, calls one page
 * helper, writes its console lines and returns 1 only when the helper returned exactly 1, else 0.
 * The two command senders first call CheckSpeechCommand, which matches the opcode against the
 * two-wire or one-wire table before the page is used. HexList turns returned bytes into the text
 * of the result lines.
 */
#include "app/SpeechOperations.h"

#include <span>
#include <vector>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "writers/icp/SpeechFrames.h"

namespace bw {
namespace {

using CT = ConsoleText;

// Two-digit uppercase hex joined by commas, e.g. bytes 0x0A, 0xFF give "0A,FF"; n of zero gives an
// empty string.
std::string HexList(const uint8_t* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += StrFormat(i == 0 ? "%.2X" : ",%.2X", bytes[i]);
    return text;
}

// The page tests the external interrupt of the run options.
void PrepareSpeechRun(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    // The page's current options are copied and only the interrupt flag and ConsoleMode are
    // changed, so every other run option stays as the page had it.
    IcpRunOptions o = page.runOptions();
    o.EnableInterrupt = ctx.settings.EnableInterrupt;
    o.ConsoleMode = 1;
    page.SetRunOptions(o);
}

}  // namespace

bool CheckSpeechCommand(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    // Neither command switch is set: there is nothing to check and the command line passes.
    if (!r.SpeechCmdTwoWire && !r.SpeechCmdOneWire)
        return true;
    // The first command byte is the opcode looked up in the tables.
    const uint8_t code = r.CommandBytes[0];
    if (r.SpeechCmdTwoWire) {
        const speech::TwoWireCommand* row = speech::FindTwoWireCommand(code);
        if (!row) {
            ctx.Write(StrFormat("%s Not support this UZW command... %s", CT::Error, CT::NewLine));
            return false;
        }
        // Both multi-play opcodes skip the length check. Any other opcode needs CommandLength
        // equal to its row's sendLength, e.g. a row with sendLength 3 refuses a 4-byte command.
        if (code != speech::kMultiPlay && code != speech::kMultiPlay2B &&
            r.CommandLength != row->sendLength) {
            ctx.Write(StrFormat("%s UZW command send size no match on %s(%d, %d) ... %s", CT::Error,
                                row->name, row->sendLength, static_cast<int>(r.CommandLength),
                                CT::NewLine));
            return false;
        }
        return true;
    }
    // One-wire commands are only checked for a known opcode; their length is not compared.
    if (!speech::FindOneWireCommand(code)) {
        ctx.Write(StrFormat("%s Not support this UZW command... %s", CT::Error, CT::NewLine));
        return false;
    }
    return true;
}

int SendSpeechCommandTwoWire(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    const ConsoleRequest& r = ctx.request;
    // CheckSpeechCommand has already written its refusal line, so 0 is returned with no line of
    // its own.
    if (!CheckSpeechCommand(ctx))
        return 0;
    const speech::TwoWireCommand* row = speech::FindTwoWireCommand(r.CommandBytes[0]);
    PrepareSpeechRun(ctx, page);
    // The reply buffer is sized from the row's replyLength and zero-filled; HexList prints all of
    // it after the page's helper has run.
    std::vector<uint8_t> reply(row->replyLength, 0);
    // Only a return of exactly 1 counts as success.
    if (page.RunUZWCmdTwoWire(r.CommandBytes.data(), r.CommandLength, reply.data(),
                              static_cast<uint32_t>(reply.size())) != 1) {
        ctx.Write(StrFormat("%s Run UZW command fail... %s", CT::Error, CT::NewLine));
        return 0;
    }
    ctx.Write(StrFormat("%s UZW command result:%s%s", CT::Information,
                        HexList(reply.data(), reply.size()).c_str(), CT::NewLine));
    return 1;
}

int SendSpeechCommandOneWire(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    const ConsoleRequest& r = ctx.request;
    if (!CheckSpeechCommand(ctx))
        return 0;
    PrepareSpeechRun(ctx, page);
    // An opcode equal to kOneWireMultiPlay picks the multiplay helper. Both helpers get the pull
    // level and the whole command.
    const bool multiplay = r.CommandBytes[0] == speech::kOneWireMultiPlay;
    const int result = multiplay ? page.RunUZWCmdOneWireMultiplay(
                                       r.OneWirePullLevel, r.CommandBytes.data(), r.CommandLength)
                                 : page.RunUZWCmdOneWire(r.OneWirePullLevel, r.CommandBytes.data(),
                                                         r.CommandLength);
    if (result != 1) {
        ctx.Write(StrFormat("%sRun UZW command result:0%s", CT::Error, CT::NewLine));
        return 0;
    }
    ctx.Write(StrFormat("%s UZW command result:1%s", CT::Information, CT::NewLine));
    return 1;
}

int UpdateResource(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    const ConsoleRequest& r = ctx.request;
    ctx.Write(
        StrFormat("%s Run UZW ISP update resource process. %s", CT::Information, CT::NewLine));
    PrepareSpeechRun(ctx, page);
    // The whole-resource update takes the input file together with the product id and chip pid
    // from the command line.
    const int result = page.RunUZWUpdateResource(r.InputFile, r.ProductId, r.ChipPid);
    if (result == 1)
        ctx.Write(StrFormat("%s Run UZW ISP update resource process success. %s", CT::Information,
                            CT::NewLine));
    else
        ctx.Write(
            StrFormat("%s Run UZW ISP update resource process fail. %s", CT::Error, CT::NewLine));
    return result == 1 ? 1 : 0;
}

int UpdatePartialResource(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    const ConsoleRequest& r = ctx.request;
    ctx.Write(StrFormat("%s Run UZW ISP update partial resource process. %s", CT::Information,
                        CT::NewLine));
    PrepareSpeechRun(ctx, page);
    // The page helper both checks and runs the update of the single resource ResourceIndex names.
    const int result = page.CheckAndRunUZWUpdatePartialResource(r.InputFile, r.ResourceIndex);
    if (result == 1)
        ctx.Write(StrFormat("%s Run UZW ISP update partial resource process success. %s",
                            CT::Information, CT::NewLine));
    else
        ctx.Write(StrFormat("%s Run UZW ISP update partial resource process fail. %s", CT::Error,
                            CT::NewLine));
    return result == 1 ? 1 : 0;
}

int UserDataCommand(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    const ConsoleRequest& r = ctx.request;
    PrepareSpeechRun(ctx, page);
    // LoadUserData is tested first, so it wins when both switches are set. With neither set, the
    // user-data information is queried.
    if (r.LoadUserData) {
        ctx.Write(StrFormat("%s UZW ISP load user data. %s", CT::Information, CT::NewLine));
        std::vector<uint8_t> bytes;
        // UserDataLength bytes are requested. The page fills `bytes`, and every byte it holds is
        // printed.
        if (page.LoadUserData(r.UserDataLength, bytes) != 1) {
            ctx.Write(StrFormat("%s UZW ISP load user data fail. %s", CT::Error, CT::NewLine));
            return 0;
        }
        ctx.Write(StrFormat("%s UZW ISP load user data result:%s%s", CT::Information,
                            HexList(bytes.data(), bytes.size()).c_str(), CT::NewLine));
        return 1;
    }
    if (r.SaveUserData) {
        ctx.Write(StrFormat("%s UZW ISP save user data. %s", CT::Information, CT::NewLine));
        if (page.SaveUserData(r.UserData.data(), r.UserDataLength) != 1) {
            ctx.Write(StrFormat("%s UZW ISP save user data fail. %s", CT::Error, CT::NewLine));
            return 0;
        }
        ctx.Write(StrFormat("%s UZW ISP save user data success. %s", CT::Information, CT::NewLine));
        return 1;
    }
    ctx.Write(StrFormat("%s UZW ISP get user data information. %s", CT::Information, CT::NewLine));
    uint32_t address = 0, size = 0;
    // Only the helper's return value decides the result.
    return page.GetUserDataInformation(address, size) == 1 ? 1 : 0;
}

int GetResDataInfo(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    ctx.Write(
        StrFormat("%s UZW ISP get resource data information. %s", CT::Information, CT::NewLine));
    PrepareSpeechRun(ctx, page);
    uint32_t address = 0, space = 0;
    // The resource to query is the command line's ResourceIndex.
    return page.GetResourceDataInformation(ctx.request.ResourceIndex, address, space) == 1 ? 1 : 0;
}

}  // namespace bw

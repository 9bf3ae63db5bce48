/*
 * Interprets command lines that arrive from the network component. Each line's first word is
 * looked up in one table; the command then runs here or its message is forwarded to the component
 * that registered it. Response text is gathered in one message and sent to the socket that asked,
 * and the result code ends the command. `currentSource` marks a command in progress, so each
 * handler has to finish with deCmdCode or later lines are refused as nested. Other components
 * reach the interpreter by message, while its own component calls straight into the local
 * functions.
 */
#include "sensor/src/kernel/de_cmd.h"

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/pe_comp.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const deLevels[] = {"CMD", nullptr};

} // namespace

struct deCmdState {
    peComponentId_t compId = PE_COMP_ID_NONE;
    deCmdContext_t ctx{};
    // Socket index that gets replies when the current command names no usable socket; 255 means
    // there is none.
    int defaultSource = 255;
    // 0 means idle, 1 to 254 is the socket whose command is running, and 255 is a running command
    // without a socket index of its own.
    std::atomic<int> currentSource{0};  // also ended from another component's thread
    peMsgHandle_t resp = 0;
    char* respData = nullptr;
    uint32_t respFill = 0;
    // The single log flush message, parked here between flushes; 0 while it is under way.
    peMsgHandle_t token = 0;
    peTimerHandle_t timer = 0;
    deCmdEntry_t table[DE_CMD_MAX_ENTRIES];
    int count = 0;
    deLog2Module_t deLog = {"DE", deLevels, {0}, {0}, 0, nullptr};
};

deCmdState* deCmdStateNew() { return new deCmdState; }
void deCmdStateFree(deCmdState* state) { delete state; }

namespace {

deCmdState& Cmd() { return *kiParts().commands; }

bool isSpace(char c) { return std::isspace((unsigned char)c) != 0; }

void tableAdd(const deCmdEntry_t* entries, int n, peComponentId_t owner)
{
    // The whole batch is checked before the first entry is copied, so a table is never added in
    // part.
    PE_ASSERT_T(Cmd().count + n <= DE_CMD_MAX_ENTRIES, "Command table overflow");
    for (int i = 0; i < n; i++) {
        Cmd().table[Cmd().count] = entries[i];
        Cmd().table[Cmd().count].compId = owner;
        Cmd().count++;
    }
}

uint32_t replyId()
{
    // Read at the moment of sending: a response has to go out before `currentSource` is cleared,
    // or it would go to the default socket instead.
    if (Cmd().currentSource >= 1 && Cmd().currentSource <= 254)
        return PENET_MSG_SOCK_DATA + (uint32_t)Cmd().currentSource;
    if (Cmd().defaultSource != 255)
        return PENET_MSG_SOCK_DATA + (uint32_t)Cmd().defaultSource;
    return PENET_MSG_DATA;
}

void respFlush()
{
    if (!Cmd().resp)
        return;
    peMsgHandle_t m = Cmd().resp;
    // The handle is given up before the send, since the message belongs to the receiver
    // afterwards; the fill count is still needed for its length and is cleared last.
    Cmd().resp = 0;
    Cmd().respData = nullptr;
    deCmdRespSend(m, Cmd().respFill);
    Cmd().respFill = 0;
}

void respLocal(const char* text)
{
    deLog2Printf(&Cmd().deLog, 0, "Cmd Resp: %s", text);
    uint32_t len = (uint32_t)std::strlen(text);
    // Each line takes its length plus a newline. With room for 100 bytes and 90 used, a
    // 12-character line needs 13, so the 90 go out first and the line opens a new message.
    if (Cmd().resp && Cmd().respFill + len + 1 > Cmd().ctx.maxResp)
        respFlush();
    if (!Cmd().resp) {
        void* data = nullptr;
        Cmd().resp = peMsgAlloc(PENET_MSG_DATA, Cmd().ctx.maxResp, Cmd().compId, &data);
        Cmd().respData = static_cast<char*>(data);
        Cmd().respFill = 0;
        if (!Cmd().resp)
            return;
    }
    // Only a line too long for an empty message gets here with this true, as a partly filled one
    // was flushed above. It is cut so that the newline still fits.
    if (len + 1 > Cmd().ctx.maxResp)
        len = Cmd().ctx.maxResp - 1;
    std::memcpy(Cmd().respData + Cmd().respFill, text, len);
    Cmd().respData[Cmd().respFill + len] = '\n';
    Cmd().respFill += len + 1;
}

void codeLocal(int32_t code)
{
    char text[16];
    // A sign and nine hex digits: 1 becomes +000000001 and -1 becomes -000000001, while 0 takes
    // the minus form. Negating in 64 bits keeps the lowest int32_t value from overflowing.
    if (code > 0)
        std::snprintf(text, sizeof text, "+%9.9x", (unsigned)code);
    else
        std::snprintf(text, sizeof text, "-%9.9x", (unsigned)-(int64_t)code);
    deLog2Printf(&Cmd().deLog, 0, "Cmd Code: %s", text);
    respLocal(text);
    // The flush must come before the source is cleared, because the reply id is worked out from
    // it. Clearing it is what admits the next command.
    respFlush();
    Cmd().currentSource = 0;
}

void cmdList(peComponentId_t compId, void*, int, char**)
{
    deCmdResp(compId, "Valid commands:");
    char line[256];
    for (int i = 0; i < Cmd().count; i++) {
        std::snprintf(line, sizeof line, "\t%.64s: %.128s", Cmd().table[i].name, Cmd().table[i].help);
        deCmdResp(compId, line);
    }
    deCmdCode(compId, 1);
}

void cmdNote(peComponentId_t compId, void*, int argc, char** argv)
{
    if (argc == 2) {
        deLog2Printf(peSysLog(), 2, "*** %s ***", argv[1]);
    } else {
        char line[128];
        std::snprintf(line, sizeof line, "usage: %s \"message\"\n", argv[0]);
        deCmdResp(compId, line);
    }
    deCmdCode(compId, 1);
}

void cmdFatal(peComponentId_t compId, void*, int, char**)
{
    deCmdResp(compId, "executing FatalError");
    // Sending the code flushes the gathered response, so the answer is on its way to the network
    // component before the fatal error.
    deCmdCode(compId, 1);
    peFatalError(__FILE__, __LINE__, 0, "DE UI fatal command");
}

void cmdBigone(peComponentId_t compId, void*, int argc, char** argv)
{
    long size = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (size < 1) {
        deCmdResp(compId, "bigone <size>");
    } else {
        void* data = nullptr;
        // The answer gets a message of its own, outside the shared response buffer and its size
        // limit.
        peMsgHandle_t m = size <= 0x7FFFFFF0 ? peMsgAlloc(PENET_MSG_DATA, (uint32_t)size, compId, &data) : 0;
        if (!m) {
            deCmdResp(compId, "cannot allocate message buffer");
        } else {
            char* d = static_cast<char*>(data);
            std::memset(d, '*', (size_t)size);
            // Newlines land at offsets 60, 120 and so on, and at the last byte: a size of 130 has
            // them at 60, 120 and 129.
            for (long i = 60; i < size; i += 60)
                d[i] = '\n';
            d[size - 1] = '\n';
            deCmdRespSend(m, (uint32_t)size);
        }
    }
    deCmdCode(compId, 1);
}

const deCmdEntry_t builtins[5] = {
    {"?", cmdList, "lists all commands", 0},
    {"help", cmdList, "lists all commands", 0},
    {"note", cmdNote, "Add a note to the log", 0},
    {"fatal", cmdFatal, "create a crashFile (cripples tarnwick)", 0},
    {"bigone", cmdBigone, "send big command response)", 0},
};

void process(peMsgHandle_t msg)
{
    char* data = static_cast<char*>(peMsgGetDataPtr(msg));
    uint32_t len = peMsgGetDataLen(msg);
    // A line must end in white space: deCmdParseArgs overwrites the character after each word with
    // a terminator and needs one to be there.
    if (len < 1 || !isSpace(data[len - 1])) {
        respLocal("Unrecognized command");
        codeLocal(-1);
        peMsgFree(msg);
        return;
    }
    char last = data[len - 1];
    // The last character becomes a terminator just for the log line and is put back, since the
    // parser, here or in the owning component, still needs it.
    data[len - 1] = 0;
    deLog2Printf(&Cmd().deLog, 0, "Proc Cmd: %s", data);
    data[len - 1] = last;
    uint32_t i = 0;
    while (i < len && isSpace(data[i]))
        i++;
    uint32_t start = i;
    while (i < len && !isSpace(data[i]))
        i++;
    size_t wordLen = i - start;
    const deCmdEntry_t* e = nullptr;
    for (int k = 0; k < Cmd().count && wordLen; k++)
        if (std::strlen(Cmd().table[k].name) == wordLen && std::memcmp(Cmd().table[k].name, data + start, wordLen) == 0) {
            e = &Cmd().table[k];
            break;
        }
    if (!e) {
        respLocal("Unrecognized command");
        codeLocal(-1);
        peMsgFree(msg);
        return;
    }
    if (e->compId == Cmd().compId) {
        char* argv[DE_CMD_MAX_ARGS + 1];
        int argc = deCmdParseArgs(data, len, argv);
        // The arguments point into the message, so it is freed only after the handler returns.
        e->handler(Cmd().compId, nullptr, argc, argv);
        peMsgFree(msg);
        return;
    }
    // The same message travels on to the owner and is not freed here. The command stays open until
    // the owner's code comes back as DE_MSG_CMD_CODE.
    peMsgSetId(msg, DE_MSG_CMD);
    peMsgSend(msg, (peComponentId_t)e->compId);
}

} // namespace

int deCmdCount() { return Cmd().count; }
const deCmdEntry_t* deCmdEntry(int i) { return i >= 0 && i < Cmd().count ? &Cmd().table[i] : nullptr; }

void deCmdReset()
{
    // Forgets the handles without freeing what they refer to; the Kernel destructor calls this
    // after peShutdown.
    Cmd().compId = PE_COMP_ID_NONE;
    Cmd().count = 0;
    Cmd().resp = 0;
    Cmd().respData = nullptr;
    Cmd().respFill = 0;
    Cmd().token = 0;
    Cmd().timer = 0;
    Cmd().currentSource = 0;
    Cmd().defaultSource = 255;
}

// Splits the line in place, so `argv` points into `data` and needs room for DE_CMD_MAX_ARGS + 1
// pointers. Quotes keep spaces together and are dropped: note "a b" gives two arguments, note and
// a b. There is no escape for a quote, an empty pair gives an empty argument, and words past the
// limit are ignored.
int deCmdParseArgs(char* data, uint32_t len, char** argv)
{
    int argc = 0;
    uint32_t i = 0;
    while (i < len && argc < DE_CMD_MAX_ARGS) {
        while (i < len && isSpace(data[i]))
            i++;
        if (i >= len)
            break;
        if (data[i] == '"') {
            uint32_t s = ++i;
            while (i < len && data[i] != '"')
                i++;
            argv[argc++] = data + s;
        } else {
            uint32_t s = i;
            while (i < len && !isSpace(data[i]))
                i++;
            argv[argc++] = data + s;
        }
        if (i >= len) {
            // The line ends in white space, so only a quote left open reaches here.
            data[len - 1] = 0;
            break;
        }
        data[i++] = 0;
    }
    argv[argc] = nullptr;
    return argc;
}

void deCmdRegister(peComponentId_t compId, const deCmdEntry_t* table, uint32_t bytes)
{
    int n = (int)(bytes / sizeof(deCmdEntry_t));
    // The table may be changed directly only from the interpreter's own task; any other caller
    // sends a copy, and deCmdMsgRcv adds it there with the sender as owner.
    if (Cmd().compId != PE_COMP_ID_NONE && peComponentGetTaskId(compId) == peComponentGetTaskId(Cmd().compId)) {
        tableAdd(table, n, compId);
        return;
    }
    void* data = nullptr;
    peMsgHandle_t m = peMsgAlloc(DE_MSG_CMD_TABLE, bytes, compId, &data);
    if (!m)
        return;
    std::memcpy(data, table, bytes);
    // Until deCmdInit has stored the interpreter's component id, the table goes to component 1.
    peMsgSend(m, Cmd().compId != PE_COMP_ID_NONE ? Cmd().compId : 1);
}

// For a component that receives a forwarded DE_MSG_CMD. Its table must hold every command it
// registered, because a name found by the interpreter but missing here is fatal. The message is
// not freed here.
void deCmdDispatch(peComponentId_t compId, void* context, peMsgHandle_t msg, const deCmdEntry_t* table, int count)
{
    char* data = static_cast<char*>(peMsgGetDataPtr(msg));
    uint32_t len = peMsgGetDataLen(msg);
    char* argv[DE_CMD_MAX_ARGS + 1];
    int argc = deCmdParseArgs(data, len, argv);
    for (int i = 0; i < count && argc > 0; i++)
        if (std::strcmp(table[i].name, argv[0]) == 0) {
            table[i].handler(compId, context, argc, argv);
            return;
        }
    peFatalError(__FILE__, __LINE__, 0, "Unrecognized command in secondary cmd table!");
}

void deCmdResp(peComponentId_t compId, const char* text)
{
    if (compId == Cmd().compId) {
        respLocal(text);
        return;
    }
    // The terminator travels with the text; the receiver overwrites the last byte with zero anyway
    // and skips empty messages.
    uint32_t len = (uint32_t)std::strlen(text) + 1;
    void* data = nullptr;
    peMsgHandle_t m = peMsgAlloc(DE_MSG_CMD_RESP, len, compId, &data);
    if (!m)
        return;
    std::memcpy(data, text, len);
    peMsgSend(m, Cmd().compId);
}

void deCmdCode(peComponentId_t compId, int32_t code)
{
    if (compId == Cmd().compId) {
        codeLocal(code);
        return;
    }
    void* data = nullptr;
    peMsgHandle_t m = peMsgAlloc(DE_MSG_CMD_CODE, 4, compId, &data);
    if (!m) {
        // The code cannot reach the interpreter: the command ends here, or every later line
        // would be refused as nested.
        Cmd().currentSource = 0;
        return;
    }
    std::memcpy(data, &code, 4);
    peMsgSend(m, Cmd().compId);
}

void deCmdRespSend(peMsgHandle_t msg, uint32_t length)
{
    // Length and reply id are both set here, so a handler that builds its own message, as bigone
    // does, must send it before its code.
    peMsgSetDataLen(msg, length);
    peMsgSetId(msg, replyId());
    peMsgSend(msg, Cmd().ctx.netCompId);
}

int deCmdInit(peComponentId_t compId, void* context)
{
    deLog2Register(&Cmd().deLog);
    Cmd().compId = compId;
    Cmd().ctx = *static_cast<deCmdContext_t*>(context);
    Cmd().defaultSource = 255;
    Cmd().currentSource = 0;
    Cmd().resp = 0;
    Cmd().count = 0;
    void* data = nullptr;
    // Allocated once and reused: the timer sends it, and the flush case in deCmdMsgRcv parks it
    // again.
    Cmd().token = peMsgAlloc(DE_MSG_LOG_FLUSH, 0, compId, &data);
    tableAdd(builtins, 5, compId);
    Cmd().timer = peTimerCreate(Cmd().ctx.flushTicks, 2, 1, compId, nullptr);
    return 0;
}

void deCmdMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg)
{
    uint32_t id = peMsgGetId(msg);
    peComponentId_t src = peMsgGetSrcCompId(msg);
    if (src != Cmd().ctx.netCompId) {
        switch (id) {
        case DE_MSG_CMD_TABLE:
            tableAdd(static_cast<const deCmdEntry_t*>(peMsgGetDataPtr(msg)),
                     (int)(peMsgGetDataLen(msg) / sizeof(deCmdEntry_t)), src);
            break;
        case DE_MSG_CMD_RESP: {
            char* t = static_cast<char*>(peMsgGetDataPtr(msg));
            uint32_t n = peMsgGetDataLen(msg);
            if (n) {
                t[n - 1] = 0;
                respLocal(t);
            }
            break;
        }
        case DE_MSG_CMD_CODE: {
            int32_t code = 0;
            if (peMsgGetDataLen(msg) >= 4)
                std::memcpy(&code, peMsgGetDataPtr(msg), 4);
            codeLocal(code);
            break;
        }
        case DE_MSG_LOG_FLUSH:
            // While there is more to flush, the token goes back through the queue, which lets
            // other messages in between the steps.
            if (deLog2Flush(compId))
                peMsgSend(msg, compId);
            else
                Cmd().token = msg;
            return;
        default:
            peFatalError(__FILE__, __LINE__, 0, "deCmdMsgRcv:  Unknown message type!");
        }
        peMsgFree(msg);
        return;
    }
    if ((id >> 8) != 2)
        peFatalError(__FILE__, __LINE__, 0, "Unrecognized PE Net message");
    uint8_t index = peMsgGetDataLen(msg) ? *static_cast<uint8_t*>(peMsgGetDataPtr(msg)) : 0;
    if (id == PENET_MSG_OPEN) {
        // The first socket to open becomes the default, and later ones leave it alone.
        if (Cmd().defaultSource == 255)
            Cmd().defaultSource = index;
    } else if (id == 0x204 || id == 0x205) {
        if (index == Cmd().defaultSource)
            Cmd().defaultSource = 255;
        // The command is still running, so the source becomes 255 rather than 0: new lines stay
        // refused until its code arrives, and replies go to the default socket. Index 0 is left
        // out because 0 here means idle.
        if (index == Cmd().currentSource && index != 0)
            Cmd().currentSource = 255;
    } else if (id >= 0x202 && id <= 0x206) {
        // other socket notices carry nothing for the interpreter
    } else {
        int source;
        if (id == PENET_MSG_DATA) {
            source = Cmd().defaultSource;
        } else {
            source = (int)(id - PENET_MSG_SOCK_DATA);
            if (Cmd().defaultSource == 255)
                Cmd().defaultSource = source;
        }
        // A line that comes during a command is logged and dropped, with no answer to its sender.
        if (Cmd().currentSource != 0) {
            deLog2Puts(&Cmd().deLog, 0, "nested commands!");
            peMsgFree(msg);
            return;
        }
        // Socket index 0 is stored as 255 because 0 would read as idle.
        Cmd().currentSource = source == 0 ? 255 : source;
        // process frees or forwards the message itself, hence the return without a free.
        process(msg);
        return;
    }
    peMsgFree(msg);
}

void deCmdTimeout(peComponentId_t compId, void* context, peTimerHandle_t timer)
{
    // Sends text gathered so far, so a slow command's output does not wait for its code.
    respFlush();
    // An empty token means a log flush is still under way, and no second one is started.
    if (Cmd().token) {
        peMsgHandle_t t = Cmd().token;
        Cmd().token = 0;
        peMsgSend(t, compId);
    }
}

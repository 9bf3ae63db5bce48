#pragma once

#include <cstdint>

// Byte offsets and bits of the card's register space, as the daemon's chip layer programs them.
namespace platform::cardreg {

constexpr uint32_t kSpaceBytes = 0x4000;  // 4,096 registers

// Control block.
constexpr uint32_t kCardVersion = 0x000;  // word 0
constexpr uint32_t kCtrl2 = 0x008;        // word 2
constexpr uint32_t kHostMode = 0x00C;     // word 3: host-interface mode, LED
constexpr uint32_t kSoftReset = 0x010;    // word 4
constexpr uint32_t kCtrl5 = 0x014;        // word 5
constexpr uint32_t kSignature = 0x024;    // word 9
constexpr uint32_t kByteOrder = 0x028;    // word 10
constexpr uint32_t kClock = 0x02C;        // word 11: clock control and status
constexpr uint32_t kClockPll = 0x034;     // word 13: clock PLL set-up
constexpr uint32_t kSignatureValue = 0x87654321;
constexpr uint32_t kSoftResetHeld = 0x02000002;
constexpr uint32_t kSoftResetKey1 = 0x0F0F0F0F;
constexpr uint32_t kSoftResetKey2 = 0x12121212;
constexpr uint32_t kClockLockBits = 0x03E00000;    // bits 21..25: PLL and clock-select lock
constexpr uint32_t kClockStickyLock = 0x04000000;  // lock lost since last cleared
constexpr uint32_t kClockStickyPlock = 0x08000000; // PLL lock lost since last cleared
constexpr uint32_t kClockPllReset = 0x80000000;    // in the PLL word: PLL held, clocks unlocked

constexpr uint32_t kRadioBlock = 0x200;
constexpr uint32_t kRadioStatus = kRadioBlock + 16 * 4;
constexpr uint32_t kRadioGainControl = kRadioBlock + 41 * 4;
constexpr uint32_t kAgcRam = 0x400;
constexpr uint32_t kI2cBlock = 0xE00;

// Interrupts, clock, timers.
constexpr uint32_t kIrqControl = 0x800;
constexpr uint32_t kIrqEnable = 0x804;
constexpr uint32_t kIrqCause = 0x808;
constexpr uint32_t kClockCounter = 0x80C;
constexpr uint32_t kTimerCompare = 0x810;
constexpr uint32_t kChipVersion = 0x814;
constexpr uint32_t kIrqClear = 0x818;
constexpr uint32_t kDwellTimer = 0x820;
constexpr uint32_t kAgcControl = 0x840;  // bit 0: the receiver's AGC runs during the dwell
constexpr uint32_t kIrqRearm = 0x2;

constexpr uint32_t kIfSbTrigger = 0x001;
constexpr uint32_t kIfDwellEnd = 0x002;
constexpr uint32_t kIfTimer = 0x004;
constexpr uint32_t kIfRadio = 0x008;
constexpr uint32_t kIfBuffer1 = 0x040;
constexpr uint32_t kIfBuffer0 = 0x080;
constexpr uint32_t kIfBuffer2 = 0x100;
constexpr uint32_t kIfEngine = 0x200;
constexpr uint32_t kIfDma = 0x400;

// Chip memory.
constexpr uint32_t kMemSize = 0xC00;  // also the FPGA PLL status word of the older chip
constexpr uint32_t kMemPage = 0xC10;
constexpr uint32_t kMemReset = 0xC14;
constexpr uint32_t kMemWindow = 0x1400;
constexpr uint32_t kMemWindowWords = 256;

// Ping-pong data buffers: 8 words each.
constexpr uint32_t kBuffer0 = 0xCA0;  // FFT statistics
constexpr uint32_t kBuffer1 = 0xC80;  // RER records
constexpr uint32_t kBuffer2 = 0xCC0;  // pulse detector
constexpr uint32_t kBufCtrlPpIrq = 0x100000;
constexpr uint32_t kBufCtrlOverrun = 0x20000;
constexpr uint32_t kBufCtrlIdle = 0x80000;

// DMA controller.
constexpr uint32_t kDmaChannel0 = 0x1800;
constexpr uint32_t kDmaChannelStride = 0x20;
constexpr uint32_t kDmaCsr1 = 0x04;     // within a channel
constexpr uint32_t kDmaCopy = 0x10;     // four words: the current descriptor
constexpr uint32_t kDmaCsr0 = 0x18FC;
constexpr uint32_t kDmaCsr1Busy = 0x67;
constexpr uint32_t kDmaCsr1SrcErr = 0x08;
constexpr uint32_t kDmaCsr1DstErr = 0x10;
constexpr uint32_t kDmaCsr0Irq0 = 0x100;

// Dwell blocks whose busy or error bits read as finished (the blocks are not modelled yet).
constexpr uint32_t kRerControl = 0x81C;  // bit 28 busy
constexpr uint32_t kDfControl = 0x880;   // bit 9 FIFO error
constexpr uint32_t kSaControl = 0x900;   // bit 19 busy
constexpr uint32_t kPdControl = 0x980;   // bit 5 busy
constexpr uint32_t kPdBins = 0x998;      // pulse-detection span: right bin << 8 | left bin
constexpr uint32_t kStControl = 0x940;   // FFT statistics: bit 0 running, bits 6..2 ranges
constexpr uint32_t kStThresh01 = 0x948;  // class thresholds: c1 bits 9..0, c0 bits 25..16
constexpr uint32_t kStThresh23 = 0x94C;  // c3 bits 9..0, c2 bits 25..16
constexpr uint32_t kStRanges = 0x1200;   // one word a range: class << 16 | last bin << 8 | first bin

// Snapshot buffer: control (bit 0 on, bit 3 capturing; widths A bits 6..5, B bits 8..7), status,
// trigger position, time stamp, write position; two capture channels of 8 words each.
constexpr uint32_t kSbControl = 0x8C0;
constexpr uint32_t kSbStatus = 0x8C4;
constexpr uint32_t kSbTrigPos = 0x8C8;  // a triggered capture ends this many samples after its trigger
constexpr uint32_t kSbTimeStamp = 0x8CC;
constexpr uint32_t kSbWritePos = 0x8D4;
constexpr uint32_t kSbChannel[2] = {0xC40, 0xC60};  // +0 control (bit 1 busy, bit 16 wrapped), +4 command,
                                                     // +8 start, +0xC end, +0x18 current (word addresses)
constexpr uint32_t kSbStatusDone = 0x040C0000;       // a whole-dwell capture finished
constexpr uint32_t kSbStatusTriggered = 0x004C0000;  // a triggered capture finished
constexpr uint32_t kSbCtrlPreTrigger = 0x2;          // control: a triggered capture keeps what came before
constexpr uint32_t kSbCtrlIrqClear = 0x10;           // control: clears the trigger's interrupt
constexpr uint32_t kSbCtrlTriggered = 0x800;         // control: the capture waits for the receiver's trigger
constexpr uint32_t kSbCtrlFft = 0x40000;             // control: channel B carries the FFT's bins
constexpr uint32_t kStLevelShift = 0x944;
constexpr uint32_t kStFftCounter = 0x950;

// DSP engine.
constexpr uint32_t kEngineCsr = 0x1A00;
constexpr uint32_t kEngineTestFailures = 0x1A08;  // words the memory test found wrong
constexpr uint32_t kEngineFaultBits = 0x1E4;  // DMEM, IMEM, I/O, abort, info: raise the engine cause

}  // namespace platform::cardreg

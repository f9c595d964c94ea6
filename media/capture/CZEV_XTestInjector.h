#pragma once
// Remote-control input through XTest on the default X display, over a connection of its own
// opened at the first use and closed by Restore when the share stops.
//
// Keys: a virtual key becomes its keysym (letters, digits, F1-F24, arrows and navigation, Return,
// BackSpace, Tab, Escape, space, Shift, Control and Alt with their right-hand forms by the
// extended bit, the keypad, US punctuation) and a character its keysym (Latin-1 itself, else
// 0x01000000 + its code), pressed on a keycode carrying it (with Shift where it lies on the
// shifted level). A keysym no keycode carries is mapped onto a spare keycode (one without
// keysyms) and left mapped after the keystroke: remapping it at once would race the receiving
// client's lookup of the key. Restore gives the spare keycodes back their empty mapping.
// Buttons: left 1, middle 2, right 3. Positions: the records' absolute coordinates back to root
// pixels as round(d * size / 65535) over the primary monitor's size (the primary RandR monitor,
// else the root window).
//
// A refused request fails quietly on this connection: its errors are taken by a handler of the
// connection's own, never by the process's.
//
// Threading: every operation takes the injector's own lock, so that Restore (host's thread) and
// Inject (remote-control thread) never share the connection at once.

#include "capture/IZEV_InputInjector.h"

#include <map>
#include <mutex>
#include <vector>

struct _XDisplay;

// The keysym of a virtual key (0 for one without), the extended bit choosing the right-hand
// Control and Alt and the keypad's Enter.
unsigned long ZEV_KeysymOfVirtualKey(uint16_t virtualKey, bool extended);
// The keysym of a UTF-16 code unit.
unsigned long ZEV_KeysymOfCharacter(uint16_t unit);

class CZEV_XTestInjector : public IZEV_InputInjector
{
public:
    CZEV_XTestInjector() = default;
    ~CZEV_XTestInjector() override;
    CZEV_XTestInjector(const CZEV_XTestInjector&) = delete;
    CZEV_XTestInjector& operator=(const CZEV_XTestInjector&) = delete;

    bool Inject(const ZEV_InputRecord& record) override;
    bool PrimarySize(uint32_t& width, uint32_t& height) override;
    void Restore() override;

private:
    // Opens the connection when it is not open; false without a display or XTest.
    bool Connect();
    bool PrimarySizeLocked(uint32_t& width, uint32_t& height);
    bool InjectKey(const ZEV_InputRecord& record);
    bool InjectMouse(const ZEV_InputRecord& record);
    // A keycode carrying the keysym and whether Shift reaches it; a spare one mapped to it when
    // none does; 0 when neither.
    unsigned int KeycodeFor(unsigned long keysym, bool character, bool& shifted);
    unsigned int SpareKeycodeFor(unsigned long keysym);
    // Waits (bounded) until this connection hears of a mapping change of the keycode.
    bool WaitForMappingNotify(unsigned int keycode);
    void RestoreLocked();

    std::mutex m_lock;
    _XDisplay* m_display = nullptr;
    bool m_xtest = false;
    std::vector<unsigned int> m_spares; // keycodes without keysyms, found at the first need
    bool m_sparesFound = false;
    size_t m_nextSpare = 0;
    std::map<unsigned int, unsigned long> m_mappedSpares; // spare keycode -> keysym it carries
};

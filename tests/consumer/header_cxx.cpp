// The header compiles as C++98 and its six functions link with C names.
#include <chanplay.h>

typedef int32_t(CHANPLAY_CALL *PlayFunction)(const wchar_t *, int32_t, intptr_t);

int main() {
    PlayFunction play = &m_Play;
    void (CHANPLAY_CALL *dispose)(void) = &m_Dispose;
    int32_t (CHANPLAY_CALL *others[])(int32_t) = {&m_GetState, &m_Stop};
    int32_t (CHANPLAY_CALL *volume)(int32_t, int32_t) = &m_Volume;
    int32_t (CHANPLAY_CALL *init)(void) = &m_Init;
    return play && dispose && others[0] && others[1] && volume && init && CHANPLAY_BUSY == -2 ? 0 : 1;
}

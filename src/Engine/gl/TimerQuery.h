#pragma once
// One GL timer query: measures how long the GL takes for the commands between begin and end,
// read later without waiting, so that measuring never stalls the frame.
#include <GL/glew.h>

namespace VantorEngine {

class TimerQuery {
public:
    // Needs a current GL context.
    TimerQuery();
    TimerQuery(const TimerQuery&) = delete;
    TimerQuery& operator=(const TimerQuery&) = delete;
    ~TimerQuery();

    void begin();
    void end();
    // The seconds between the last begin and end once the GL has them; -1 while the commands are
    // still under way or nothing was measured. A result is handed out once.
    double takeSeconds();

    GLuint _id = 0;

private:
    bool _pending = false;
};

}  // namespace VantorEngine

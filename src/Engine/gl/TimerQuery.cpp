#include "gl/TimerQuery.h"

namespace VantorEngine {

TimerQuery::TimerQuery() { glGenQueries(1, &_id); }

TimerQuery::~TimerQuery() { glDeleteQueries(1, &_id); }

void TimerQuery::begin() {
    // A result nobody took is given up: a query cannot be restarted while one is waited for.
    _pending = false;
    glBeginQuery(GL_TIME_ELAPSED, _id);
}

void TimerQuery::end() {
    glEndQuery(GL_TIME_ELAPSED);
    _pending = true;
}

double TimerQuery::takeSeconds() {
    if (!_pending) return -1.0;
    GLint available = 0;
    glGetQueryObjectiv(_id, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return -1.0;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(_id, GL_QUERY_RESULT, &nanoseconds);
    _pending = false;
    return static_cast<double>(nanoseconds) * 1e-9;
}

}  // namespace VantorEngine

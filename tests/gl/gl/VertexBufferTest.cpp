// Vertex attribute buffers and the vertex array object: upload, attribute state, draw mode.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine.h"
#include "GLTestFixture.h"
#include "ResourceTestHelpers.h"
#include "gl/GLSLProgram.h"
#include "gl/NormalBuffer.h"
#include "gl/TangentBuffer.h"
#include "gl/UVBuffer.h"
#include "gl/VertexArray.h"
#include "gl/VertexBuffer.h"

using namespace VantorEngine;
using namespace ResourceTests;

namespace {

// Exercises the position, UV, normal and tangent buffers and VertexArray on a live context. A
// parameterised test builds each buffer class through a factory, checks its buffer store, and
// checks the attribute state that bind and unbind set at that class's location. Other tests cover
// the CPU copy, empty input, deletion, which vertex array holds attribute state, and how the
// global wireframeMode switch changes the primitives draw() assembles. TearDown resets
// wireframeMode so a failed test cannot leave line drawing on for the next one.
class VertexBufferTest : public ResourceGLTest {
protected:
    void TearDown() override { wireframeMode = false; }
};

// Reads state from the currently bound vertex array, so the answer depends on which VertexArray is
// bound.
GLint attribute(GLuint location, GLenum name) {
    GLint value = 0;
    glGetVertexAttribiv(location, name, &value);
    return value;
}

// Rebinds GL_ARRAY_BUFFER to the queried buffer, so any binding check must come before calling
// this.
GLint bufferSize(GLuint buffer) {
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
}

// A factory for one buffer class taking a vertex count, plus the attribute location and component
// count its bind must set.
struct BufferCase {
    const char* name;
    std::function<std::unique_ptr<IResource>(size_t count)> make;
    GLuint location;
    GLint components;
};

class VertexAttributeBuffers : public VertexBufferTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(VertexAttributeBuffers, UploadBindAndUnbind) {
    const BufferCase& c = GetParam();
    std::unique_ptr<IResource> buffer = c.make(6);
    ASSERT_NE(buffer->_id, 0u);
    // Construction leaves the new buffer bound.
    EXPECT_EQ(getInteger(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer->_id));
    // For the UV case: 6 vertices × 2 components × 4 bytes = 48.
    EXPECT_EQ(bufferSize(buffer->_id), static_cast<GLint>(6 * c.components * sizeof(float)));
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, GL_STATIC_DRAW);

    // Clearing the binding first shows that bind() rebinds its own buffer rather than relying on
    // the one construction left.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    buffer->bind();
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_SIZE), c.components);
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 0);
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer->_id));
    // Only the class's own location may be enabled; locations 0 to 3 cover all four classes.
    for (GLuint other = 0; other < 4; ++other) {
        if (other != c.location) {
            EXPECT_EQ(attribute(other, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE) << other;
        }
    }

    buffer->unbind();
    EXPECT_EQ(attribute(c.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
    EXPECT_EQ(getInteger(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer->_id)) << "the binding stays";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

std::vector<vec3> threes(size_t n) {
    std::vector<vec3> v;
    // x carries the index, so each vertex differs and a reordered upload would show.
    for (size_t i = 0; i < n; ++i) v.emplace_back(static_cast<float>(i), 1.0f, 2.0f);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, VertexAttributeBuffers,
    ::testing::Values(
        BufferCase{"VertexBuffer", [](size_t n) { return std::make_unique<VertexBuffer>(threes(n)); }, 0, 3},
        BufferCase{"UVBuffer",
                   [](size_t n) { return std::make_unique<UVBuffer>(std::vector<vec2>(n, vec2(0.5f, 0.25f))); }, 1,
                   2},
        BufferCase{"NormalBuffer", [](size_t n) { return std::make_unique<NormalBuffer>(threes(n)); }, 2, 3},
        BufferCase{"TangentBuffer", [](size_t n) { return std::make_unique<TangentBuffer>(threes(n)); }, 3, 3}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

TEST_F(VertexBufferTest, UploadedDataMatchesTheCpuCopy) {
    const std::vector<vec3> positions = threes(4);
    VertexBuffer buffer(positions);
    // _vertices keeps the positions on the CPU side.
    EXPECT_EQ(buffer._vertices, positions);
    std::vector<vec3> back(4);
    // Reads from the buffer that construction left bound.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(4 * sizeof(vec3)), back.data());
    EXPECT_EQ(back, positions);
}

TEST_F(VertexBufferTest, EmptyPositionsGetANameButNoDataStore) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The binding is cleared first so the check below shows the constructor bound nothing.
    VertexBuffer positions({});
    EXPECT_NE(positions._id, 0u);
    // A name that was never bound is not yet a buffer object.
    EXPECT_FALSE(glIsBuffer(positions._id));
    EXPECT_EQ(getInteger(GL_ARRAY_BUFFER_BINDING), 0);

    // The other classes always create their (empty) store.
    UVBuffer uvs({});
    EXPECT_TRUE(glIsBuffer(uvs._id));
    EXPECT_EQ(bufferSize(uvs._id), 0);
}

TEST_F(VertexBufferTest, DestructorsDeleteTheirObjects) {
    GLuint buffer = 0;
    GLuint array = 0;
    {
        NormalBuffer normals(threes(3));
        VertexArray vertexArray;
        buffer = normals._id;
        array = vertexArray._id;
        ASSERT_TRUE(glIsBuffer(buffer));
        ASSERT_TRUE(glIsVertexArray(array));
    }
    // Leaving the scope destroyed both objects, and a deleted name no longer counts as a buffer or
    // a vertex array.
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsVertexArray(array));
}

TEST_F(VertexBufferTest, NewestVertexArrayHoldsTheAttributeState) {
    VertexArray first;
    // Construction binds the new array.
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(first._id));
    VertexBuffer positions(threes(3));
    positions.bind();
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);

    VertexArray second;
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(second._id));
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE) << "not carried over";
    // bind and unbind of the array object change nothing.
    first.bind();
    first.unbind();
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(second._id));
    // Rebinding positions while second is bound enables location 0 in second.
    positions.bind();
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
    positions.unbind();
}

// Counts the primitives one draw() assembles.
GLuint primitivesOfDraw(VertexBuffer& buffer) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    buffer.draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint primitives = 0;
    // GL_QUERY_RESULT waits for the draw to finish, so the count is final.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    glDeleteQueries(1, &query);
    return primitives;
}

TEST_F(VertexBufferTest, DrawUsesTrianglesOrLinesByTheWireframeSwitch) {
    TestSupport::TempDir dir;
    // Draws need a bound program.
    GLSLProgram program(dir.write("pass.vs", kPassVertexShader), dir.write("colour.fs", kColourFragmentShader), "");
    ASSERT_NE(program._id, 0u);
    program.bind();
    // A quad covering the whole window, as two triangles.
    VertexBuffer quad({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    quad.bind();

    // Six vertices give 6 / 3 = 2 triangles, or 6 / 2 = 3 lines.
    wireframeMode = false;
    EXPECT_EQ(primitivesOfDraw(quad), 2u);
    wireframeMode = true;
    EXPECT_EQ(primitivesOfDraw(quad), 3u) << "consecutive vertex pairs as separate lines";
    quad.unbind();

    // An empty buffer must draw nothing and raise no error.
    VertexBuffer empty({});
    wireframeMode = false;
    EXPECT_EQ(primitivesOfDraw(empty), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    program.unbind();
}

}  // namespace

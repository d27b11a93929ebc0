/*
 * Sets up OpenGL ES without a window and draws YUV frames offscreen. With the context current, a
 * caller creates or binds a framebuffer, uploads three planes as luminance textures, has the
 * program draw them and reads the result back. The framebuffer, textures and program hold only GL
 * names and plain numbers, so their destructors need the context current too. Bindings are not
 * restored: what a call binds stays bound for the calls after it. Build errors go into one text
 * shared by the whole process.
 */
#include "Platform/GL/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <bit>
#include <mutex>

namespace plat {

namespace {

// Holds the log of the latest failed compile or link; a later success does not clear it.
std::string& lastErrorText() {
  static std::string text;
  return text;
}

const char* kVertexShader = R"(
attribute vec2 position;
attribute vec2 texcoord;
varying vec2 v_texcoord;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  v_texcoord = texcoord;
}
)";

// Samples arrive as 0 to 1, so the formula's offsets are scaled down: 16 becomes 0.0625 and 128
// becomes 0.5. Y = 235 gives 1.164 * (0.9216 - 0.0625), about 1.0, which is full white when U and
// V are neutral.
const char* kFragmentShader = R"(
precision mediump float;
varying vec2 v_texcoord;
uniform sampler2D y_tex;
uniform sampler2D u_tex;
uniform sampler2D v_tex;
void main() {
  float y = 1.164 * (texture2D(y_tex, v_texcoord).r - 0.0625);
  float u = texture2D(u_tex, v_texcoord).r - 0.5;
  float v = texture2D(v_tex, v_texcoord).r - 0.5;
  gl_FragColor = vec4(y + 1.596 * v, y - 0.391 * u - 0.813 * v, y + 2.018 * u, 1.0);
}
)";

// Returns 0 on failure, a name GL never gives a shader, and keeps the log for lastError(). On
// success the caller owns the shader.
GLuint compile(GLenum kind, const char* source) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    lastErrorText() = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

// The context is returned without being made current, so makeCurrent() has to come before any GL
// call.
std::shared_ptr<GLContext> GLContext::headlessContext() {
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getDisplay) return nullptr;
  EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return nullptr;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
  // The surface type of 0 matters: left out, EGL would ask for configs that support windows, which
  // a surfaceless display may not have.
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  eglChooseConfig(display, configAttributes, &config, 1, &count);
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // With no matching config the context is created without one, which works only where EGL
  // supports that; otherwise creation fails and the result is null.
  EGLContext context = eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  std::shared_ptr<GLContext> out(new GLContext());
  out->display_ = display;
  out->context_ = context;
  return out;
}

GLContext::~GLContext() {
  if (!context_) return;
  // EGL puts off destroying a context while it is current, so it is released first. Only the
  // calling thread's current context is seen here.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
  // The display stays initialised: EGL shares it across the process.
}

// With no surface attached there is no default framebuffer to draw into; a GLFramebuffer has to be
// bound first.
bool GLContext::makeCurrent() {
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_)) == EGL_TRUE;
}

// Works from the thread's current display, so it needs no GLContext object and does nothing when
// no context is current.
void GLContext::clearCurrent() {
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Empty when GL returns no string, as it does without a current context.
std::string GLContext::renderer() const {
  const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return r ? r : "";
}

// On success the new framebuffer is left bound with the viewport covering it, so drawing can start
// without bind().
std::unique_ptr<GLFramebuffer> GLFramebuffer::framebufferWithSize(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<GLFramebuffer> fb(new GLFramebuffer());
  fb->width_ = width;
  fb->height_ = height;
  glGenTextures(1, &fb->texture_);
  glBindTexture(GL_TEXTURE_2D, fb->texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenFramebuffers(1, &fb->framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, fb->framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb->texture_, 0);
  // Returning here destroys fb, whose destructor deletes the texture and framebuffer made so far.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
  glViewport(0, 0, width, height);
  return fb;
}

GLFramebuffer::~GLFramebuffer() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
}

void GLFramebuffer::bind() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
}

std::vector<uint32_t> GLFramebuffer::readPixels() const {
  const size_t width = static_cast<size_t>(width_), height = static_cast<size_t>(height_);
  // Read straight into the result and put it in order there: a frame of the
  // call's tiles is megabytes, and a second buffer and pass cost as much as
  // the reading.
  std::vector<uint32_t> out(width * height);
  // Although the method is const, it changes GL state: this framebuffer stays bound afterwards.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // GL's rows run bottom up: swap each row with its mirror, turning the
  // bytes R, G, B, A into 0xAARRGGBB on the way.
  auto argb = [](uint32_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
      // R, G, B, A = 11, 22, 33, 44 (hex) load as 0x44332211 on a little-endian machine. A and G
      // are already in place and R and B trade places, giving 0x44112233.
      return (bytes & 0xff00ff00u) | ((bytes & 0xffu) << 16) | ((bytes >> 16) & 0xffu);
    } else {
      return (bytes << 24) | (bytes >> 8);
    }
  };
  std::vector<uint32_t> row(width);
  // Of three rows, 0 and 2 are swapped, then row 1 meets itself and is only converted. The indexes
  // are unsigned, so the test of bottom against height stops the loop if height - 1 wraps around.
  for (size_t top = 0, bottom = height - 1; top <= bottom && bottom < height; ++top, --bottom) {
    uint32_t* upper = out.data() + top * width;
    uint32_t* lower = out.data() + bottom * width;
    if (top == bottom) {
      for (size_t x = 0; x < width; ++x) upper[x] = argb(upper[x]);
      break;
    }
    for (size_t x = 0; x < width; ++x) row[x] = argb(upper[x]);
    for (size_t x = 0; x < width; ++x) upper[x] = argb(lower[x]);
    std::copy(row.begin(), row.end(), lower);
  }
  return out;
}

GLLuminanceTexture::GLLuminanceTexture() {
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // The default minifying filter needs mipmaps, which are never made here; without this setting
  // the texture would sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // ES 2 samples textures whose sides are not powers of two only with clamped edges, and video
  // planes often have such sizes.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

GLLuminanceTexture::~GLLuminanceTexture() {
  if (texture_) glDeleteTextures(1, &texture_);
}

// Unusable arguments are ignored, so the texture keeps its previous contents and size.
void GLLuminanceTexture::upload(const uint8_t* data, int width, int height, int stride) {
  if (!data || width <= 0 || height <= 0 || stride < width) return;
  glBindTexture(GL_TEXTURE_2D, texture_);
  // The default alignment of 4 would make GL read rows of width 5 as if they lay 8 bytes apart.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Storage is allocated only when the size changes; frames of the same size overwrite it in
  // place.
  if (width != width_ || height != height_) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    width_ = width;
    height_ = height;
  }
  // ES 2 has no row length for unpacking: padded rows go up one by one.
  if (stride == width) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
  } else {
    for (int row = 0; row < height; ++row)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, data + static_cast<size_t>(row) * stride);
  }
}

std::string GLYUVProgram::lastError() { return lastErrorText(); }

// Both shaders are compiled before either is checked, so if both fail, lastError() holds the
// fragment shader's log.
std::unique_ptr<GLYUVProgram> GLYUVProgram::program() {
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return nullptr;
  }
  std::unique_ptr<GLYUVProgram> p(new GLYUVProgram());
  p->program_ = glCreateProgram();
  glAttachShader(p->program_, vs);
  glAttachShader(p->program_, fs);
  glLinkProgram(p->program_);
  // Attached shaders are only marked for deletion here; GL frees them along with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p->program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(p->program_, sizeof log - 1, nullptr, log);
    lastErrorText() = log;
    return nullptr;
  }
  p->position_ = glGetAttribLocation(p->program_, "position");
  p->texcoord_ = glGetAttribLocation(p->program_, "texcoord");
  const char* names[3] = {"y_tex", "u_tex", "v_tex"};
  for (int i = 0; i < 3; ++i) p->samplers_[i] = glGetUniformLocation(p->program_, names[i]);
  // A quad over the viewport; the first texture row at the top.
  const GLfloat quad[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
  // Each vertex is x, y, s, t. The bottom left corner (-1, -1) takes t = 1, the last row uploaded,
  // and the top left (-1, 1) takes t = 0, the first.
  glGenBuffers(1, &p->buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, p->buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  return p;
}

GLYUVProgram::~GLYUVProgram() {
  if (buffer_) glDeleteBuffers(1, &buffer_);
  if (program_) glDeleteProgram(program_);
}

// Draws into whatever framebuffer and viewport are set. The order of the arguments matters, as
// samplers_ holds the Y, U and V locations in that order.
void GLYUVProgram::draw(const GLLuminanceTexture& y, const GLLuminanceTexture& u, const GLLuminanceTexture& v) {
  glUseProgram(program_);
  const GLLuminanceTexture* planes[3] = {&y, &u, &v};
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, planes[i]->name());
    glUniform1i(samplers_[i], i);
  }
  // The attribute pointers below take their data from the buffer bound at that moment, so this
  // comes first. Vertices are 16 bytes apart, with the texture coordinates 8 bytes in.
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glEnableVertexAttribArray(static_cast<GLuint>(position_));
  glVertexAttribPointer(static_cast<GLuint>(position_), 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
  glEnableVertexAttribArray(static_cast<GLuint>(texcoord_));
  glVertexAttribPointer(static_cast<GLuint>(texcoord_), 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                        reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Back to unit 0, so that a later upload() binds its texture there and not on the V plane's
  // unit.
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace plat

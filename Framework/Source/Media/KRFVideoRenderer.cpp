/*
 * Draws video frames that arrive as separate Y, U and V planes, using OpenGL ES 2. resetState has
 * to succeed first, as drawFrame and setSurfaceWidth_height return at once until it has. Other
 * setters only store values or raise flags, and drawFrame acts on them. There a frame passes two
 * cached geometry steps, one for texture sizes and coordinates and one for the quad; then its
 * planes are uploaded into one of two texture groups and drawn. Both steps compare with the sizes
 * stored after an earlier frame, so the order inside drawFrame matters.
 */
#include "Framework/Source/Media/KRFVideoRenderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Common/Source/KRCLogLine.h"
#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Model/Source/Implementation/KRMTavlo.h"

namespace {

// Entry i of both tables is the same corner, in fan order: bottom right, bottom left, top left,
// top right. The second texture coordinate is 1 at the bottom, so the first uploaded row, at 0,
// lands at the top of the surface.
const float kQuadPositions[8] = {1, -1, -1, -1, -1, 1, 1, 1};
const float kTextureCoordinates[8] = {1, 1, 0, 1, 0, 0, 1, 0};

// Luma and chroma have their own coordinates because each texture size is rounded up by itself, so
// the used share can differ: pitches 512 and 260 both end up in textures 512 wide.
const char kVertexShader[] = R"(attribute vec2 vPosition;
attribute vec2 a_texCoordY;
attribute vec2 a_texCoordC;
varying vec2 v_texCoordY;
varying vec2 v_texCoordC;
void main() {
  gl_Position = vec4(vPosition.x, vPosition.y, 0.0, 1.0);
  v_texCoordY = a_texCoordY;
  v_texCoordC = a_texCoordC;
}
)";

// Flips x while each corner keeps its texture coordinates, so the picture swaps left and right and
// the vertex buffers stay as they are.
const char kMirroredVertexShader[] = R"(attribute vec2 vPosition;
attribute vec2 a_texCoordY;
attribute vec2 a_texCoordC;
varying vec2 v_texCoordY;
varying vec2 v_texCoordC;
void main() {
  gl_Position = vec4(-vPosition.x, vPosition.y, 0.0, 1.0);
  v_texCoordY = a_texCoordY;
  v_texCoordC = a_texCoordC;
}
)";

// Full-range BT.601: luma is used as it comes, without the video-range
// offset and scale.
const char kFragmentShader[] = R"(precision highp float;
varying vec2 v_texCoordY;
varying vec2 v_texCoordC;
uniform lowp sampler2D s_textureY;
uniform lowp sampler2D s_textureU;
uniform lowp sampler2D s_textureV;
void main() {
  float y = texture2D(s_textureY, v_texCoordY).r;
  float u = texture2D(s_textureU, v_texCoordC).r - 0.5;
  float v = texture2D(s_textureV, v_texCoordC).r - 0.5;
  float r = y + 1.402 * v;
  float g = y - 0.344 * u - 0.714 * v;
  float b = y + 1.772 * u;
  gl_FragColor = vec4(r, g, b, 1.0);
}
)";

// Expects four (x, y) pairs. GL copies them, so the caller's array may change afterwards. The
// buffer stays bound; drawFrame binds each buffer again before it describes an attribute.
void uploadVertices(GLuint buffer, const float* vertices) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, 8 * sizeof(float), vertices, GL_DYNAMIC_DRAW);
}

}  // namespace

// GL keeps an error until it is read, so one left by an earlier call also makes this return null.
// A shader already created by then is deleted by the SmartShader destructor.
std::unique_ptr<SmartShader> SmartShader::initWithShaderType(uint32_t shaderType) {
  std::unique_ptr<SmartShader> shader(new SmartShader());
  shader->shader_ = glCreateShader(shaderType);
  if (glGetError() != GL_NO_ERROR || shader->shader_ == 0) return nullptr;
  return shader;
}

SmartShader::~SmartShader() {
  if (shader_ != 0) glDeleteShader(shader_);
}

uint32_t SmartShader::removeShader() {
  const uint32_t shader = shader_;
  // Zeroing the field is what stops the destructor from deleting the shader; a second call returns
  // 0.
  shader_ = 0;
  return shader;
}

// Makes no GL call, so a renderer can be configured before resetState builds anything. The proxy
// may be null: drawFrame then only clears.
std::unique_ptr<KRFVideoRenderer> KRFVideoRenderer::initWithTavloVideoProxy(std::shared_ptr<KRFTavloVideoProxy> proxy) {
  std::unique_ptr<KRFVideoRenderer> renderer(new KRFVideoRenderer());
  renderer->tavloVideoProxy_ = std::move(proxy);
  renderer->setBackgroundColor(plat::Color{0, 0, 0, 0});
  return renderer;
}

bool KRFVideoRenderer::resetState() {
  // Lowered first and raised last, so after a failed build drawFrame and setSurfaceWidth_height do
  // nothing.
  isInitialized_ = false;
  if (!createProgramWithTextureGroupIndex(0) || !createProgramWithTextureGroupIndex(1)) return false;
  // Plane rows follow each other without a gap. With GL's default alignment of 4, a 322-byte row
  // would be read as 324 bytes and the picture would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(6, textures_);
  GLuint buffers[3] = {0, 0, 0};
  glGenBuffers(3, buffers);
  scaledYTextureVerticesVbo_ = buffers[0];
  scaledChromaTextureVerticesVbo_ = buffers[1];
  triangleFanVerticesVbo_ = buffers[2];
  // Texture i stays on unit i: 0 to 2 hold Y, U and V of the first group, 3 to 5 those of the
  // second. The minifying filter must be set, because GL's default one needs mipmaps, which these
  // textures don't have.
  for (int i = 0; i < 6; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  isInitialized_ = true;
  return true;
}

// Ignored until resetState has succeeded, so the size has to be set after it. The flag makes the
// next drawn frame recompute the quad even if the frame size stays the same.
void KRFVideoRenderer::setSurfaceWidth_height(int32_t width, int32_t height) {
  if (!isInitialized_) return;
  if (width == surfaceWidth_ && height == surfaceHeight_) return;
  glViewport(0, 0, width, height);
  surfaceWidth_ = width;
  surfaceHeight_ = height;
  surfaceSizeChanged_ = true;
}

void KRFVideoRenderer::setScalingMode(int32_t mode) {
  if (mode == scalingMode_) return;
  scalingMode_ = mode;
  surfaceSizeChanged_ = true;
}

void KRFVideoRenderer::setMaxClippedAreaFraction(float fraction) {
  if (fraction == maxClippedAreaFraction_) return;
  maxClippedAreaFraction_ = fraction;
  // Only Auto weighs the fraction; in the other modes the quad stays valid.
  if (scalingMode_ == KRFVideoRendererScalingModeAuto) surfaceSizeChanged_ = true;
}

// Mirroring is compiled into the vertex shader, so a change needs new programs. This only raises
// the flag, and drawFrame rebuilds them.
void KRFVideoRenderer::setIsMirrored(bool mirrored) {
  if (mirrored == isMirrored_) return;
  isMirrored_ = mirrored;
  recreateProgramNeeded_ = true;
}

plat::Color KRFVideoRenderer::backgroundColor() const {
  return plat::Color{redBackground_, greenBackground_, blueBackground_, alphaBackground_};
}

// Needs no flag, since drawFrame reads the colour afresh for each clear.
void KRFVideoRenderer::setBackgroundColor(plat::Color color) {
  redBackground_ = static_cast<float>(color.red);
  greenBackground_ = static_cast<float>(color.green);
  blueBackground_ = static_cast<float>(color.blue);
  alphaBackground_ = static_cast<float>(color.alpha);
}

void KRFVideoRenderer::drawFrame() {
  if (!isInitialized_) return;
  // Both programs are replaced because they take turns. Textures and buffers don't belong to a
  // program and are kept.
  if (recreateProgramNeeded_) {
    for (int32_t group = 0; group < 2; ++group) {
      if (programs_[group] != 0) glDeleteProgram(programs_[group]);
      programs_[group] = 0;
      createProgramWithTextureGroupIndex(group);
    }
  }
  glClearColor(redBackground_, greenBackground_, blueBackground_, alphaBackground_);
  glClear(GL_COLOR_BUFFER_BIT);

  // A proxy without a frame also sets lastDrawnFrame_ to null, which turns hasRenderedVideo false
  // and leaves just the cleared background.
  lastDrawnFrame_ = tavloVideoProxy_ ? tavloVideoProxy_->currentFrame() : nullptr;
  const std::shared_ptr<KRMTavloIncomingVideoFrame> frame = lastDrawnFrame_;
  if (!frame) return;
  const auto width = static_cast<int32_t>(frame->width());
  const auto height = static_cast<int32_t>(frame->height());
  const int32_t yPitch = frame->yPitch(), uPitch = frame->uPitch(), vPitch = frame->vPitch();
  if (!scaleTextureVerticesWithFrameWidth_frameHeight_yPitch_chromaPitch_vPitch(width, height, yPitch, uPitch, vPitch))
    return;
  scaleImageToViewPortIfNeededForFrameWidth_frameHeight(width, height);
  // Stored only now, because both scaling steps compare with the old values: set earlier, a new
  // frame size would look unchanged to the second step. A raised surfaceSizeChanged_ likewise
  // outlasts calls without a frame, so a resize is applied once one arrives.
  frameWidth_ = width;
  frameHeight_ = height;
  yPitch_ = yPitch;
  chromaPitch_ = uPitch;
  vPitch_ = vPitch;
  surfaceSizeChanged_ = false;

  const int32_t group = nextTextureGroup_;
  // glUniform1i writes to the program in use, so this must come before the uploads, which also set
  // the samplers.
  glUseProgram(programs_[group]);
  updateTextureAtIndex_withSamplerHandle_pitch_height_data(3 * group, ySamplerHandle_, yPitch, height, frame->yPlane());
  updateTextureAtIndex_withSamplerHandle_pitch_height_data(3 * group + 1, uSamplerHandle_, uPitch, height / 2,
                                                           frame->uPlane());
  updateTextureAtIndex_withSamplerHandle_pitch_height_data(3 * group + 2, vSamplerHandle_, vPitch, height / 2,
                                                           frame->vPlane());

  const GLuint buffers[3] = {triangleFanVerticesVbo_, scaledYTextureVerticesVbo_, scaledChromaTextureVerticesVbo_};
  // Attributes 0, 1 and 2 match the glBindAttribLocation calls. glVertexAttribPointer takes the
  // buffer bound at that moment, so each bind comes first; the null pointer then means offset 0 in
  // that buffer.
  for (GLuint attribute = 0; attribute < 3; ++attribute) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[attribute]);
    glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(attribute);
  }
  // The next frame goes into the other group, so its upload leaves the textures of this draw
  // alone.
  nextTextureGroup_ = (group + 1) % 2;
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

bool KRFVideoRenderer::createProgramWithTextureGroupIndex(int32_t group) {
  programs_[group] = glCreateProgram();
  const GLuint program = programs_[group];
  if (program == 0) return false;
  GLuint vertexShader = 0, fragmentShader = 0;
  if (!loadShaderType_source_outShader(GL_VERTEX_SHADER, isMirrored_ ? kMirroredVertexShader : kVertexShader,
                                       &vertexShader))
    return false;
  if (!loadShaderType_source_outShader(GL_FRAGMENT_SHADER, kFragmentShader, &fragmentShader)) {
    // Not attached to the program yet, so it has to be deleted by hand.
    glDeleteShader(vertexShader);
    return false;
  }
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  // Bound locations take effect at the next link, so these calls must come before glLinkProgram.
  glBindAttribLocation(program, 0, "vPosition");
  glBindAttribLocation(program, 1, "a_texCoordY");
  glBindAttribLocation(program, 2, "a_texCoordC");
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) {
    ySamplerHandle_ = glGetUniformLocation(program, "s_textureY");
    uSamplerHandle_ = glGetUniformLocation(program, "s_textureU");
    vSamplerHandle_ = glGetUniformLocation(program, "s_textureV");
    // GL only marks an attached shader for deletion and frees it along with its program, so the
    // two names needn't be kept.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    recreateProgramNeeded_ = false;
    return true;
  }
  std::string log;
  GLint logLength = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::vector<char> text(static_cast<size_t>(logLength) + 1, '\0');
    glGetProgramInfoLog(program, logLength, nullptr, text.data());
    log = text.data();
  }
  KRCLogFailure("Couldn't link GL program: %s", log.c_str());
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  return false;
}

// On success the caller owns the shader and must delete it. On failure outShader isn't written,
// and SmartShader deletes what was created.
bool KRFVideoRenderer::loadShaderType_source_outShader(uint32_t type, const char* source, uint32_t* outShader) {
  auto shader = SmartShader::initWithShaderType(type);
  if (!shader) return false;
  glShaderSource(shader->shader(), 1, &source, nullptr);
  glCompileShader(shader->shader());
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader->shader(), GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) {
    *outShader = shader->removeShader();
    return true;
  }
  GLint logLength = 0;
  glGetShaderiv(shader->shader(), GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::vector<char> text(static_cast<size_t>(logLength) + 1, '\0');
    glGetShaderInfoLog(shader->shader(), logLength, nullptr, text.data());
  }
  // Reads out pending errors, as one left behind would make the next
  // SmartShader::initWithShaderType return null.
  while (glGetError() != GL_NO_ERROR) {
  }
  return false;
}

// One index serves as texture slot, texture unit and sampler value. Whole rows of pitch bytes go
// up, padding included, and the texture coordinates leave the padding out. The texture must
// already be at least pitch by height, since glTexSubImage2D can't enlarge it.
bool KRFVideoRenderer::updateTextureAtIndex_withSamplerHandle_pitch_height_data(int32_t index, int32_t samplerHandle,
                                                                                int32_t pitch, int32_t height,
                                                                                const uint8_t* data) {
  glActiveTexture(GL_TEXTURE0 + index);
  // Bound again each time: a framebuffer made after set-up binds its own
  // texture to whichever unit was active.
  glBindTexture(GL_TEXTURE_2D, textures_[index]);
  glUniform1i(samplerHandle, index);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pitch, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
  return true;
}

bool KRFVideoRenderer::scaleTextureVerticesWithFrameWidth_frameHeight_yPitch_chromaPitch_vPitch(
    int32_t width, int32_t height, int32_t yPitch, int32_t chromaPitch, int32_t vPitch) {
  if (width == frameWidth_ && height == frameHeight_ && yPitch == yPitch_ && chromaPitch == chromaPitch_ &&
      vPitch == vPitch_)
    return true;
  // Both chroma textures share one set of coordinates, so they are made as
  // wide as the wider of the two chroma rows.
  const int32_t pYPitch = roundUpToPowerOfTwo(yPitch);
  // Power-of-two sizes are needed because the textures keep GL's default repeat wrapping, which
  // OpenGL ES 2.0 supports only for those. A 640x480 frame with pitches 672 and 336 gets a
  // 1024x512 luma texture and 512x256 chroma textures.
  const int32_t pHeight = roundUpToPowerOfTwo(height);
  const int32_t pChromaPitch = roundUpToPowerOfTwo(std::max(chromaPitch, vPitch));
  const int32_t pChromaHeight = roundUpToPowerOfTwo(height / 2);
  // A frame one pixel high ends here, as it has 1 / 2 = 0 chroma rows; drawFrame then stops after
  // the clear.
  if (pYPitch == 0 || pHeight == 0 || pChromaPitch == 0 || pChromaHeight == 0) {
    KRCLogFailure("Unexpected failure of RoundUpToPowerOfTwo");
    return false;
  }
  // The share of each texture that holds picture, taken from width and not pitch to cut off the
  // padding. The 640x480 frame gives 640 / 1024 = 0.625 and 480 / 512 = 0.9375, and its chroma the
  // same from 320 / 512 and 240 / 256.
  const float ys = static_cast<float>(width) / static_cast<float>(pYPitch);
  const float yt = static_cast<float>(height) / static_cast<float>(pHeight);
  const float cs = static_cast<float>(width / 2) / static_cast<float>(pChromaPitch);
  const float ct = static_cast<float>(height / 2) / static_cast<float>(pChromaHeight);
  for (int corner = 0; corner < 4; ++corner) {
    scaledYTextureVertices_[2 * corner] = kTextureCoordinates[2 * corner] * ys;
    scaledYTextureVertices_[2 * corner + 1] = kTextureCoordinates[2 * corner + 1] * yt;
    scaledChromaTextureVertices_[2 * corner] = kTextureCoordinates[2 * corner] * cs;
    scaledChromaTextureVertices_[2 * corner + 1] = kTextureCoordinates[2 * corner + 1] * ct;
  }
  uploadVertices(scaledYTextureVerticesVbo_, scaledYTextureVertices_);
  uploadVertices(scaledChromaTextureVerticesVbo_, scaledChromaTextureVertices_);

  // Luma 0 with chroma 128 comes out nearly black, as 128 / 255 - 0.5 is about 0.002. Texels
  // beyond the uploaded planes keep this fill, so filtering at the picture's edge has defined
  // values to blend with.
  std::vector<uint8_t> black, neutral;
  try {
    black.assign(static_cast<size_t>(pYPitch) * static_cast<size_t>(pHeight), 0);
    neutral.assign(static_cast<size_t>(pChromaPitch) * static_cast<size_t>(pChromaHeight), 128);
  } catch (const std::bad_alloc&) {
    return true;  // the textures keep their old size; the next frame tries again
  }
  // Both groups are resized at once, because the early return above skips this step when the other
  // group's turn comes.
  for (int group = 0; group < 2; ++group) {
    glActiveTexture(GL_TEXTURE0 + 3 * group);
    glBindTexture(GL_TEXTURE_2D, textures_[3 * group]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, pYPitch, pHeight, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, black.data());
    for (int plane = 1; plane < 3; ++plane) {
      glActiveTexture(GL_TEXTURE0 + 3 * group + plane);
      glBindTexture(GL_TEXTURE_2D, textures_[3 * group + plane]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, pChromaPitch, pChromaHeight, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                   neutral.data());
    }
  }
  return true;
}

bool KRFVideoRenderer::scaleImageToViewPortIfNeededForFrameWidth_frameHeight(int32_t width, int32_t height) {
  if (width == frameWidth_ && height == frameHeight_ && !surfaceSizeChanged_) return true;
  const float frameAspect = static_cast<float>(width) / static_cast<float>(height);
  const float surfaceAspect = static_cast<float>(surfaceWidth_) / static_cast<float>(surfaceHeight_);
  const float k = surfaceAspect / frameAspect;
  int32_t mode = scalingMode_;
  if (mode == KRFVideoRendererScalingModeAuto)
    mode = determineScalingModeForFrameWidth_frameHeight_surfaceWidth_surfaceHeight(width, height, surfaceWidth_,
                                                                                   surfaceHeight_);
  for (int corner = 0; corner < 4; ++corner) {
    float x = kQuadPositions[2 * corner], y = kQuadPositions[2 * corner + 1];
    // k is below 1 when the frame is the wider one. A 640x480 frame on a 300x300 surface has k =
    // 0.75: fit scales y to 0.75, leaving bars above and below, and fill scales x to 1.333,
    // pushing the sides out of view. A 480x640 frame has k = 1.333, so fit scales x to 0.75 and
    // fill scales y to 1.333.
    const bool frameWider = surfaceAspect < frameAspect;
    const bool fit = mode == KRFVideoRendererScalingModeFit;
    if (frameWider == fit)
      y *= k;
    else
      x /= k;
    triangleFanVertices_[2 * corner] = x;
    triangleFanVertices_[2 * corner + 1] = y;
  }
  uploadVertices(triangleFanVerticesVbo_, triangleFanVertices_);
  return true;
}

int32_t KRFVideoRenderer::determineScalingModeForFrameWidth_frameHeight_surfaceWidth_surfaceHeight(
    int32_t frameWidth, int32_t frameHeight, int32_t surfaceWidth, int32_t surfaceHeight) const {
  const float frameAspect = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
  // The size at which the frame just covers the surface with its aspect kept: one side equals the
  // surface's, the other sticks out or matches.
  int64_t filledWidth = 0, filledHeight = 0;
  if (frameAspect < static_cast<float>(surfaceWidth) / static_cast<float>(surfaceHeight)) {
    filledWidth = surfaceWidth;
    filledHeight = static_cast<int64_t>(static_cast<float>(surfaceWidth) / frameAspect);
  } else {
    filledWidth = static_cast<int64_t>(static_cast<float>(surfaceHeight) * frameAspect);
    filledHeight = surfaceHeight;
  }
  // A 640x480 frame covers a 300x300 surface at 400x300, so (120000 - 90000) / 90000 = 0.333 is
  // clipped: a limit of 0.5 fills, 0.25 fits. The test is strict, so a limit of 0 always gives
  // fit.
  const int64_t surfaceArea = static_cast<int64_t>(surfaceWidth) * surfaceHeight;
  const double clipped =
      static_cast<double>(filledWidth * filledHeight - surfaceArea) / static_cast<double>(surfaceArea);
  return clipped < static_cast<double>(maxClippedAreaFraction_) ? KRFVideoRendererScalingModeFill
                                                                : KRFVideoRendererScalingModeFit;
}

int32_t KRFVideoRenderer::roundUpToPowerOfTwo(int32_t n) {
  // The upper bound keeps the shift below from overflowing, since 2^30 is the largest power of two
  // in an int32_t. 672 gives 1024, and 1024 stays 1024.
  if (n <= 0 || n > (1 << 30)) return 0;
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

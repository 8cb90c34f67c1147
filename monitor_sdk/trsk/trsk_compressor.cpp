/*
 * Puts zstd behind the CompressorOps table and wraps the table in Compressor, which owns one
 * compression context. Create picks the table by compress type and builds a context at level 6
 * with a 2^16-byte window and no pledged size. Compress then feeds input through that context and
 * either flushes or ends the frame. Reset starts a new frame on the same context and builds a
 * fresh one only when the reset fails. Bound and Compress need a Create that found a table.
 */
#include "monitor_sdk/trsk/trsk_compressor.h"

#include <zstd.h>

#include "monitor_sdk/trsk/trsk.h"

namespace trsk {

namespace {

int ZstdCreate(void** context) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (!cctx) return TRSK_ERR_COMPRESS;
  // A window log of 16 gives the 64 KiB window, and with the size left unknown the frame header
  // records no content size.
  if (ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 6)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 16)) ||
      ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx, ZSTD_CONTENTSIZE_UNKNOWN))) {
    ZSTD_freeCCtx(cctx);
    return TRSK_ERR_COMPRESS;
  }
  *context = cctx;
  return TRSK_OK;
}

void ZstdDestroy(void* context) {
  ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(context));
}

// Keeps the context's settings and its workspace: a new context would allocate and clear
// megabytes of match tables on the next append, on the application thread.
int ZstdReset(void** context) {
  // A null context, left by an earlier failed reset, or a reset that fails falls through to
  // building a new context.
  if (*context &&
      !ZSTD_isError(ZSTD_CCtx_reset(static_cast<ZSTD_CCtx*>(*context), ZSTD_reset_session_only)))
    return TRSK_OK;
  ZstdDestroy(*context);
  *context = nullptr;
  return ZstdCreate(context);
}

size_t ZstdBound(size_t length) {
  return ZSTD_compressBound(length);
}

int ZstdCompress(void* context, const void* input, size_t length, void* output,
                 size_t capacity, size_t* produced, bool end) {
  ZSTD_inBuffer in = {input, length, 0};
  ZSTD_outBuffer out = {output, capacity, 0};
  // The call returns the bytes still waiting to be flushed or an error code, and both are nonzero.
  size_t left = ZSTD_compressStream2(static_cast<ZSTD_CCtx*>(context), &out, &in,
                                     end ? ZSTD_e_end : ZSTD_e_flush);
  // Anything left unflushed means the output had no room.
  if (left != 0 || in.pos != length) return TRSK_ERR_COMPRESS;
  *produced = out.pos;
  return TRSK_OK;
}

const CompressorOps kZstdOps = {ZstdCreate, ZstdDestroy, ZstdReset, ZstdBound, ZstdCompress};

}  // namespace

const CompressorOps* CompressorFor(uint8_t compress_type) {
  return compress_type == TRSK_COMPRESS_ZSTD ? &kZstdOps : nullptr;
}

Compressor::~Compressor() {
  if (context_) ops_->destroy(context_);
}

int Compressor::Create(uint8_t compress_type) {
  ops_ = CompressorFor(compress_type);
  if (!ops_) return TRSK_ERR_COMPRESS;
  return ops_->create(&context_);
}

// Without a table, as after a failed Create, there is nothing to reset, so it reports TRSK_OK.
int Compressor::Reset() {
  return ops_ ? ops_->reset(&context_) : TRSK_OK;
}

int Compressor::Compress(const void* input, size_t length, void* output, size_t capacity,
                         size_t* produced, bool end) {
  return ops_->compress(context_, input, length, output, capacity, produced, end);
}

}  // namespace trsk

#include "GzipBase64.h"

#include <zlib.h>

namespace {

// Large enough that a DPS never needs a second round, small enough for the stack.
constexpr int kBloco = 16 * 1024;
// No document of the API comes near this; a stream that unpacks past it is refused.
constexpr qsizetype kMaximoDescompactado = 16 * 1024 * 1024;

Bytef* bytes(const QByteArray& dados)
{
    // zlib's input pointer is not const-qualified but is only read.
    return reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
}

} // namespace

namespace GzipBase64 {

QByteArray compactar(const QByteArray& dados)
{
    z_stream z{};
    // 15-bit window + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    z.next_in = bytes(dados);
    z.avail_in = static_cast<uInt>(dados.size());
    QByteArray saida;
    char bloco[kBloco];
    int estado = Z_OK;
    while (estado == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(bloco);
        z.avail_out = kBloco;
        estado = deflate(&z, Z_FINISH);
        saida.append(bloco, kBloco - static_cast<int>(z.avail_out));
    }
    deflateEnd(&z);
    return estado == Z_STREAM_END ? saida.toBase64() : QByteArray();
}

std::optional<QByteArray> descompactar(const QByteArray& base64)
{
    const auto decodificado = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificado || decodificado.decoded.isEmpty())
        return std::nullopt;
    const QByteArray& gz = decodificado.decoded;
    z_stream z{};
    // 15-bit window + 16: gzip only, never a bare zlib or deflate stream.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    z.next_in = bytes(gz);
    z.avail_in = static_cast<uInt>(gz.size());
    QByteArray saida;
    char bloco[kBloco];
    int estado = Z_OK;
    while (estado == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(bloco);
        z.avail_out = kBloco;
        estado = inflate(&z, Z_NO_FLUSH);
        saida.append(bloco, kBloco - static_cast<int>(z.avail_out));
        if (saida.size() > kMaximoDescompactado)
            break;
    }
    const bool inteiro = estado == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!inteiro)
        return std::nullopt;
    return saida;
}

} // namespace GzipBase64

// SPDX-License-Identifier: MIT
#include "embedding_response.h"

#include <platform/json_repair.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace folvia::ai {
namespace {

enum class Role {
    Other,     // skipped
    Root,      // the top-level object
    Data,      // DataList: the "data" list
    Element,   // DataList: one object of "data"
    Embedding, // EmbeddingValues: the "embedding" object
    Vector,    // a list of numbers being read into a vector
};

struct Frame {
    Role role;
    bool isArray;
    std::string key;        // objects: the member whose value comes next
    bool sawVector = false; // Element: it had its "embedding"
};

class EmbeddingSax : public nlohmann::json_sax<nlohmann::json> {
public:
    EmbeddingSax(EmbeddingResponseShape shape, std::size_t dimensionHint, ParsedEmbeddings &out)
        : m_shape(shape), m_hint(dimensionHint), m_out(out)
    {
    }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t &) override { return number(value); }
    bool string(string_t &) override { return scalar(); }
    bool binary(binary_t &) override { return scalar(); }

    bool start_object(std::size_t) override
    {
        m_stack.push_back(Frame{roleOf(false), false, {}, false});
        return true;
    }
    bool key(string_t &name) override
    {
        m_stack.back().key = name;
        return true;
    }
    bool end_object() override
    {
        if (m_stack.back().role == Role::Element && !m_stack.back().sawVector)
            m_malformed = true;
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        const Role role = roleOf(true);
        if (role == Role::Data) {
            m_out.hasData = true;
        } else if (role == Role::Vector) {
            m_out.vectors.emplace_back().reserve(m_hint);
        }
        m_stack.push_back(Frame{role, true, {}, false});
        return true;
    }
    bool end_array() override
    {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

    bool malformed() const { return m_malformed; }

private:
    // The hot path: the numbers of a vector.
    bool number(double value)
    {
        if (!m_stack.empty() && m_stack.back().role == Role::Vector) {
            m_out.vectors.back().push_back(value);
            return true;
        }
        return scalar();
    }

    bool scalar()
    {
        roleOf(false, true);
        return true;
    }

    // The role of the value that begins now, given where it stands. Also
    // counts the elements of "data" and notes values of the wrong kind.
    Role roleOf(bool isArray, bool isScalar = false)
    {
        const bool isObject = !isArray && !isScalar;
        if (m_stack.empty()) {
            if (!isObject)
                m_malformed = true;
            return Role::Root;
        }
        Frame &parent = m_stack.back();
        switch (parent.role) {
        case Role::Root:
            if (m_shape == EmbeddingResponseShape::DataList && parent.key == "data")
                return isArray ? Role::Data : Role::Other;
            if (m_shape == EmbeddingResponseShape::EmbeddingValues && parent.key == "embedding") {
                if (isObject)
                    return Role::Embedding;
                m_malformed = true;
            }
            return Role::Other;
        case Role::Data:
            ++m_out.dataElements;
            if (isObject)
                return Role::Element;
            m_malformed = true;
            return Role::Other;
        case Role::Element:
            if (parent.key != "embedding")
                return Role::Other;
            parent.sawVector = true;
            if (isArray)
                return Role::Vector;
            m_malformed = true;
            return Role::Other;
        case Role::Embedding:
            if (parent.key != "values")
                return Role::Other;
            if (isArray)
                return Role::Vector;
            m_malformed = true;
            return Role::Other;
        case Role::Vector:
            m_malformed = true; // a vector holds numbers only
            return Role::Other;
        case Role::Other:
            break;
        }
        return Role::Other;
    }

    EmbeddingResponseShape m_shape;
    std::size_t m_hint;
    ParsedEmbeddings &m_out;
    std::vector<Frame> m_stack;
    bool m_malformed = false;
};

} // namespace

ParsedEmbeddings parseEmbeddingResponse(const QByteArray &body, EmbeddingResponseShape shape, std::size_t dimensionHint)
{
    ParsedEmbeddings parsed;
    EmbeddingSax sax(shape, dimensionHint, parsed);
    // A malformed string elsewhere in the answer costs a character, not the
    // vectors (repaired text is copied only when it needed repair).
    const QByteArray text = platform::repairedJson(body);
    const char *begin = text.constData();
    parsed.json = nlohmann::json::sax_parse(begin, begin + text.size(), &sax);
    if (!parsed.json) {
        parsed.vectors.clear();
        return parsed;
    }
    switch (shape) {
    case EmbeddingResponseShape::DataList:
        parsed.wellShaped = !sax.malformed() && parsed.hasData;
        break;
    case EmbeddingResponseShape::EmbeddingValues:
        parsed.wellShaped = !sax.malformed() && parsed.vectors.size() == 1;
        break;
    }
    return parsed;
}

} // namespace folvia::ai

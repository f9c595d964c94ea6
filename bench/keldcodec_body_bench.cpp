// Encode and decode of a chat-sized message body (30 named fields, about 300 bytes of text)
// through the message codec, beside the same work done with plain string appends and a std::map.
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_parameter.h"
#include "keldmessages/KeldFields.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int int_field_count = 20;
constexpr int text_field_count = 10;

std::string int_name(int index)
{
    return "IntField" + std::to_string(index);
}

std::string text_name(int index)
{
    return "TextField" + std::to_string(index);
}

// About 30 bytes per text field, 300 in all.
std::string text_value(int index)
{
    return "chat text number " + std::to_string(index) + " with words";
}

class chat_sized_message : public TKeldMessageSpecialized
{
public:
    // Declared as the catalogue's classes declare their fields: once, the later objects sharing
    // the field table.
    chat_sized_message() : TKeldMessageSpecialized(false)
    {
        keld_fields::declare_once(FSerializer, [this] {
            for (int i = 0; i < int_field_count; ++i) {
                new message_parameter(FSerializer, message_parameter::mptInt, int_name(i), -1);
            }
            for (int i = 0; i < text_field_count; ++i) {
                new message_parameter(FSerializer, message_parameter::mptString, text_name(i), "");
            }
        });
    }
    void fill()
    {
        for (int i = 0; i < int_field_count; ++i) {
            FSerializer.set_int(int_name(i), 100000 + i);
        }
        for (int i = 0; i < text_field_count; ++i) {
            FSerializer.set_string(text_name(i), text_value(i));
        }
    }
};

// The reference: the same fields in a std::map, written by appends and read by map lookups.
struct reference_message
{
    std::map<std::string, std::string> fields;
    reference_message()
    {
        for (int i = 0; i < int_field_count; ++i) {
            fields[int_name(i)] = std::to_string(100000 + i);
        }
        for (int i = 0; i < text_field_count; ++i) {
            fields[text_name(i)] = text_value(i);
        }
    }
    std::string encode() const
    {
        std::string body;
        for (const auto& [name, value] : fields) {
            if (!body.empty()) {
                body += '?';
            }
            body += name;
            body += '=';
            body += value;
        }
        return body;
    }
    void decode(const std::string& body, int& int_sum)
    {
        std::size_t start = 0;
        while (start <= body.size()) {
            std::size_t end = body.find('?', start);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::size_t equals = body.find('=', start);
            if (equals != std::string::npos && equals < end) {
                auto found = fields.find(body.substr(start, equals - start));
                if (found != fields.end()) {
                    found->second.assign(body, equals + 1, end - equals - 1);
                    if (found->first[0] == 'I') {
                        int_sum += static_cast<int>(std::strtol(found->second.c_str(), nullptr, 10));
                    }
                }
            }
            start = end + 1;
        }
    }
};

void BM_CodecEncode(benchmark::State& state)
{
    // The first object of a class declares the table (and keeps its parameter objects); the
    // application's messages are the later ones.
    const chat_sized_message first;
    chat_sized_message message;
    message.fill();
    for (auto _ : state) {
        std::string body = message.Encode();
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["body_bytes"] = static_cast<double>(message.Encode().size());
}

void BM_ReferenceEncode(benchmark::State& state)
{
    reference_message message;
    for (auto _ : state) {
        std::string body = message.encode();
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["body_bytes"] = static_cast<double>(message.encode().size());
}

void BM_CodecDecode(benchmark::State& state)
{
    chat_sized_message source;
    source.fill();
    const std::string body = source.Encode();
    chat_sized_message message;
    // The names are made once, as the reference's map holds them: the loop measures the reading.
    std::vector<std::string> int_names;
    for (int i = 0; i < int_field_count; ++i) {
        int_names.push_back(int_name(i));
    }
    for (auto _ : state) {
        message.Decode(body);
        int sum = 0;
        for (const std::string& name : int_names) {
            sum += message.FSerializer.get_int(name);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReferenceDecode(benchmark::State& state)
{
    const std::string body = reference_message().encode();
    reference_message message;
    for (auto _ : state) {
        int sum = 0;
        message.decode(body, sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CodecEncode)->Name("keld_body_encode_30_fields:ours");
BENCHMARK(BM_ReferenceEncode)->Name("keld_body_encode_30_fields:reference");
BENCHMARK(BM_CodecDecode)->Name("keld_body_decode_30_fields:ours");
BENCHMARK(BM_ReferenceDecode)->Name("keld_body_decode_30_fields:reference");

BENCHMARK_MAIN();

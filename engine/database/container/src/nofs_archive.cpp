#include "container/nofs_archive.h"

#include <vector>

namespace nofs {

archive::archive(std::unique_ptr<nofs::stream> s, bool create) : stream_(std::move(s)) {
    if (!stream_) return;
    auto tables = std::make_unique<archive_tables>();
    tables->stream = stream_.get();
    if (!stream_->seek(0)) return;
    if (create) {
        uint8_t probe[4];
        // Only a stream with nothing in it is made into a container.
        if (stream_->read(probe, 4) == 0) initialise();
    }
    if (!stream_->seek(0)) return;
    if (!stream_->read_u32(tables->magic) || !stream_->read_u32(tables->version) ||
        !stream_->read_u64(tables->end_of_used_area))
        return;
    if (tables->magic != nofs::magic) return;
    if (tables->version < 1 || tables->version > 19) return;
    auto block = load_block(*stream_);
    auto* head = dynamic_cast<nofs_master_tablehead*>(block.get());
    if (!head || head->position != header_size) return;
    tables->head.position = head->position;
    tables->head.size = head->size;
    tables->head.type = head->type;
    tables->head.stream = stream_.get();
    tables->head.entries = std::move(head->entries);
    tables->head.next = head->next;
    tables->head.index = std::move(head->index);
    tables->head.modified = false;
    tables_ = std::move(tables);
}

archive::~archive() = default;

bool archive::initialise() {
    nofs::stream& s = *stream_;
    if (!s.seek(0) || !s.write_u32(nofs::magic) || !s.write_u32(written_version) ||
        !s.write_u64(empty_container_size))
        return false;
    const std::vector<uint8_t> zeros(master_table_size, 0);
    if (s.write(zeros.data(), master_table_size) != master_table_size) return false;
    if (!s.seek(header_size) || !s.write_u32(master_table_size) ||
        !s.write_u16(type_master_tablehead))
        return false;
    return s.seek(empty_container_size - 4) && s.write_u32(master_table_size);
}

int64_t archive::find(const std::string& name) {
    if (!tables_) return 0;
    for (int64_t p : tables_->head.positions(name_key(name))) {
        if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) continue;
        auto block = load_block(*stream_);
        auto* named = dynamic_cast<nofs_namedblock*>(block.get());
        if (named && named->name == name) return p;
    }
    return 0;
}

std::string archive::read(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tables_) return {};
    const int64_t p = find(name);
    if (p <= 0 || !stream_->seek(static_cast<uint64_t>(p))) return {};
    auto block = load_block(*stream_);
    auto* named = dynamic_cast<nofs_namedblock*>(block.get());
    if (!named) return {};
    auto payload = named->open_payload();
    if (!payload) return {};
    return payload->read_all();
}

} // namespace nofs

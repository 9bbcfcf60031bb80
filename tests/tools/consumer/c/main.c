/* A C program outside the source tree that uses an installed QXDataReader
 * through its C interface: prints the library version and the number of
 * channels of a data file; exit 1 when the library reports an error. */
#include <stdio.h>

#include <qxdatareader.h>

int main(int argc, char** argv) {
    qx_reader* reader;
    QXFileInfo info;
    int channels = 0, status;
    printf("version %d\n", (int)qx_version());
    if (argc < 2) return 0;
    reader = qx_reader_new();
    if (!reader) return 1;
    status = qx_open_data_file(reader, argv[1], &info);
    if (status == 0) status = qx_get_channel_list_count(reader, &channels);
    if (status == 0) {
        printf("channels %d\n", channels);
        printf("sample_rate %.17g\n", info.sample_rate);
        status = qx_close_data_file(reader);
    }
    if (status != 0) fprintf(stderr, "status %d (%s): %s\n", status, qx_status_name(status), qx_last_error(reader));
    qx_reader_free(reader);
    return status == 0 ? 0 : 1;
}

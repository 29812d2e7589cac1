#pragma once

#include <QByteArray>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

// One message read from an IPv4 socket into `buffer`, with its sender (or, from the error
// queue, the destination of the datagram the error quotes) and its control data.
struct ReceivedMessage
{
    explicit ReceivedMessage(QByteArray &buffer)
        : io { buffer.data(), size_t(buffer.size()) }
    {
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    ReceivedMessage(const ReceivedMessage &) = delete;
    ssize_t receive(int fd, int flags) { return ::recvmsg(fd, &header, flags); }

    sockaddr_in from {};
    char control[512];
    iovec io;
    msghdr header {};
};

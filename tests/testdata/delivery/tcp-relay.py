#!/usr/bin/python3
"""A TCP relay on loopback for Torvelle's SFTP tests and benchmark: what a client sends to
its port goes to TARGET_PORT on 127.0.0.1, and back.

    tcp-relay.py TARGET_PORT [--delay-ms MS] [--stall-after BYTES [--stall-connection N]]
                 [--exit-with-stdin]

It prints the port it listens on (a free one on 127.0.0.1), then serves until it is ended.
--delay-ms holds each direction's bytes that long before passing them on, so that a
round trip takes twice as long more: a distant server (the kernel here has no netem).
--stall-after stops passing the client's bytes on once the first connection (the Nth with
--stall-connection) has passed that many, and prints "held" on a line: the transfer then
hangs in the middle, as with a server that stops taking data; other connections pass
everything. When one side of a connection ends, the relay ends the
other. --exit-with-stdin: the relay stops when its standard input closes (its parent ended).
"""
import argparse
import asyncio
import sys
import time

CHUNK = 256 * 1024


async def pump(reader, writer, delay, limit):
    """Passes reader's bytes on to writer, each `delay` seconds after it came; stops
    passing them (without closing) once `limit` bytes went through, when limit is set,
    and says so on standard output once they are written."""
    queue = asyncio.Queue()
    passed = 0

    async def forward():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
            queue.task_done()

    sender = asyncio.create_task(forward())
    try:
        while True:
            if limit is not None and passed >= limit:
                await queue.join()  # the bytes before the stall are on their way
                try:
                    print("held", flush=True)
                except OSError:
                    pass  # no one reads: the stall goes on all the same
                await asyncio.Event().wait()  # held until the connection is ended
            data = await reader.read(CHUNK if limit is None else min(CHUNK, limit - passed))
            if not data:
                break
            passed += len(data)
            queue.put_nowait((time.monotonic() + delay, data))
        queue.put_nowait((0, None))
        await sender
    except (ConnectionError, asyncio.CancelledError):
        sender.cancel()
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target_port", type=int)
    parser.add_argument("--delay-ms", type=float, default=0)
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--stall-connection", type=int, default=1)
    parser.add_argument("--exit-with-stdin", action="store_true")
    options = parser.parse_args()
    delay = options.delay_ms / 1000
    connections = 0

    async def serve(client_reader, client_writer):
        nonlocal connections
        connections += 1
        stall = options.stall_after if connections == options.stall_connection else None
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", options.target_port)
        except OSError:
            client_writer.close()
            return
        upstream = asyncio.create_task(pump(client_reader, server_writer, delay, stall))
        downstream = asyncio.create_task(pump(server_reader, client_writer, delay, None))
        # The end of either side ends the other.
        await asyncio.wait({upstream, downstream}, return_when=asyncio.FIRST_COMPLETED)
        for task in (upstream, downstream):
            task.cancel()
        client_writer.close()
        server_writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    if options.exit_with_stdin:
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.buffer.read)
    else:
        await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

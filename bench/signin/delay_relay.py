#!/usr/bin/env python3
"""A TCP relay that delays every byte by a fixed time in each direction, as
a distant server would; there is no netem in the test kernel.

    delay_relay.py --listen 443 --upstream 8443 --delay-file FILE

FILE holds the delay in milliseconds, read afresh for every connection.
Listens on 127.0.0.1; prints "ready" once it accepts connections. The TCP
handshake itself is not delayed: the relay answers it at once.
"""
import argparse
import asyncio
import time


async def pump(reader, writer, delay):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((time.monotonic() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", type=int, required=True)
    ap.add_argument("--upstream", type=int, required=True)
    ap.add_argument("--delay-file", required=True)
    args = ap.parse_args()

    async def relay(client_reader, client_writer):
        with open(args.delay_file) as f:
            delay = float(f.read()) / 1000
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", args.upstream)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, up_writer, delay),
                             pump(up_reader, client_writer, delay))

    server = await asyncio.start_server(relay, "127.0.0.1", args.listen)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

"""On the PYTHONPATH of a lexmill.dask command alone (not its workers'):
its client's connect() cannot be cancelled and, given five minutes, tries
a lost scheduler again for all of them, so that closing the client after
the loss waits five minutes. distributed does so at times: asyncio.wait_for
(Python 3.11) turns a cancel that comes as an attempt is refused into that
refusal, and connect() tries again until distributed.comm.timeouts.connect
is out."""

import asyncio

import dask
import distributed.client

dask.config.set({"distributed.comm.timeouts.connect": "300s"})

_connect = distributed.client.connect


async def _connect_deaf_to_cancel(*args, **kwargs):
    attempt = asyncio.ensure_future(_connect(*args, **kwargs))
    while True:
        try:
            return await asyncio.shield(attempt)
        except asyncio.CancelledError:
            pass


distributed.client.connect = _connect_deaf_to_cancel

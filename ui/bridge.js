(function () {
    "use strict";
    if (Object.prototype.hasOwnProperty.call(window, "__vantrelBridge")) return;
    const channel = window.webkit.messageHandlers.vantrel;
    const post = channel.postMessage.bind(channel);
    const listeners = new Map();
    function invoke(command, args) {
        let text;
        try {
            text = JSON.stringify({
                command: String(command),
                args: args === undefined || args === null ? {} : args,
            });
        } catch (e) {
            return Promise.reject(String((e && e.message) || e));
        }
        return post(text).then(function (reply) {
            const answer = JSON.parse(reply);
            if (answer.ok) return answer.value;
            throw answer.value;
        });
    }
    function listen(event, handler) {
        const name = String(event);
        let list = listeners.get(name);
        if (!list) {
            list = [];
            listeners.set(name, list);
        }
        list.push(handler);
        return Promise.resolve(function unlisten() {
            const at = list.indexOf(handler);
            if (at >= 0) list.splice(at, 1);
        });
    }
    function deliver(batch) {
        for (const [name, payload] of batch) {
            const list = listeners.get(name);
            if (!list) continue;
            for (const handler of list.slice()) {
                try {
                    handler({ event: name, payload: payload });
                } catch (e) {
                    console.error(e);
                }
            }
        }
    }
    Object.defineProperty(window, "__vantrelBridge", { value: Object.freeze({ invoke, listen }) });
    Object.defineProperty(window, "__vantrelDeliver", { value: deliver });
})();

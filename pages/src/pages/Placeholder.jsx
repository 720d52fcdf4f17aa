export default function Placeholder({ name }) {
  return (
    <main style={{ fontFamily: 'sans-serif', padding: 24, background: '#f4f6fb', minHeight: '100vh', boxSizing: 'border-box' }}>
      <h1 style={{ color: '#2f5bea', margin: 0 }}>Tarova Didi</h1>
      <p data-route={name}>{name}</p>
    </main>
  );
}
